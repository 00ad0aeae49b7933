#pragma once

#include "base/base_bc.h"
#include "base/exception.h"

namespace quil {

QUIL_EXCEPTION(ETicketBaseBCException, Exception);

// Web uploads send the offline rows of a kind in requests of at most this many rows, each
// marked online once its own request went through: a terminal that was offline for days
// still gets through a slow link, and a lost reply costs one batch.
inline constexpr int WebUploadBatchSize = 1000;

// Base of the terminal business objects, over one terminal DAO class T.
template <class T>
class TTicketBaseBC : public TQuilBaseBC<T> {};

} // namespace quil
