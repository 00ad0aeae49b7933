#pragma once

#include "base/base_bc.h"
#include "base/exception.h"

namespace quil {

QUIL_EXCEPTION(EServerBaseBCException, Exception);

// Base of the server business objects, over one server DAO class T.
template <class T>
class TServerBaseBC : public TQuilBaseBC<T> {};

} // namespace quil
