#include "server/backend_load.h"

#include <gtest/gtest.h>

namespace quil::test {
namespace {

// Ten terminals send at once through quil-web to a Firebird server while one reply in
// twenty is lost after the store: every register, sale and reprint is held exactly once.
TEST(BackendLoad, TerminalsThatResendLoseAndDoubleNothing)
{
    LocalFirebirdServer server;
    if (!server.skipped().isEmpty())
        GTEST_SKIP() << server.skipped().toStdString();
    const BackendLoadResult result = RunBackendLoad(server, 10, 500);
    EXPECT_TRUE(result.failure.isEmpty()) << result.failure.toStdString() << "\n" << server.logTail().toStdString();
    EXPECT_EQ(result.lost, 0);
    EXPECT_EQ(result.doubled, 0);
    EXPECT_GE(result.dropped, 1);
    EXPECT_EQ(result.sends, 10 * 3);
}

} // namespace
} // namespace quil::test
