// The site's back end under the load of a day's upload: 50 terminals send 2,000 sales each
// (with their registers and reprints) at once over HTTP on 127.0.0.1 to quil-web on a
// Firebird server started here, while one reply in twenty is lost after the store and the
// terminal sends again. Prints one line; fails on any loss or double.
#include "server/backend_load.h"

#include <QCoreApplication>
#include <log4cplus/logger.h>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    log4cplus::Logger::getRoot().setLogLevel(log4cplus::OFF_LOG_LEVEL);
    constexpr int Terminals = 50;
    constexpr int Sales = 2000;
    quil::test::LocalFirebirdServer server;
    if (!server.skipped().isEmpty()) {
        std::printf("Back end: %s\n", qPrintable(server.skipped()));
        return 1;
    }
    const quil::test::BackendLoadResult r = quil::test::RunBackendLoad(server, Terminals, Sales);
    std::printf("Back end %d terminals x %d sales: %.1f s, %.0f sales/s, p99 %.0f ms, lost %lld, doubled %lld\n", Terminals,
                Sales, r.seconds, r.salesPerSecond, r.p99Ms, static_cast<long long>(r.lost), static_cast<long long>(r.doubled));
    std::printf("  (%lld sends answered, %lld replies lost and sent again)\n", static_cast<long long>(r.sends),
                static_cast<long long>(r.dropped));
    if (!r.failure.isEmpty())
        std::printf("Back end: %s\n", qPrintable(r.failure));
    return r.failure.isEmpty() && r.lost == 0 && r.doubled == 0 ? 0 : 1;
}
