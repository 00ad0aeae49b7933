#pragma once

#include "server/local_firebird_server.h"

#include <QString>

namespace quil::test {

struct BackendLoadResult {
    double seconds = 0;        // from the first send to the last answer
    double salesPerSecond = 0;
    double p99Ms = 0;          // of the sends answered
    qint64 lost = 0;           // records sent that the server does not hold
    qint64 doubled = 0;        // records the server holds more than once
    qint64 sends = 0;          // requests answered
    qint64 dropped = 0;        // replies lost after the store, and the send made again
    QString failure;           // what stopped the run; empty when it ran to its end
};

// A site on `server`: a database with the demo catalogue and `terminals` equipment, and
// quil-web on it (in this process, over HTTP on 127.0.0.1) losing every twentieth reply
// after the store. Each terminal, on a thread of its own, sends as the terminal's
// synchronisation does: its registers, then its sales in batches of 1,000, then its
// reprints, each send again until it is answered 200 or 409. The barcodes of different
// terminals coincide on purpose ("1" + "11" and "11" + "1"). Afterwards every record is
// counted on the server.
BackendLoadResult RunBackendLoad(LocalFirebirdServer &server, int terminals, int salesPerTerminal);

} // namespace quil::test
