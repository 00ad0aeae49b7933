#pragma once

#include "base/base_bc.h"
#include "base/exception.h"

namespace quil {

QUIL_EXCEPTION(ETicketBaseBCException, Exception);

// Base of the terminal business objects, over one terminal DAO class T.
template <class T>
class TTicketBaseBC : public TQuilBaseBC<T> {};

} // namespace quil
