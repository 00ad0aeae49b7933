/*
 * Tests how TWebConfig::Load turns a QuilWeb.properties file in a temporary terminal folder into
 * settings, and how Instance caches one loaded copy. Each test writes the file through
 * TempTerminal, loads it and checks the fields. The caching test clears the cache with
 * SetInstance(std::nullopt) before and after it runs, so its own reads and later tests both start
 * fresh.
 */
#include "support/temp_terminal.h"
#include "web/config.h"

#include <gtest/gtest.h>

namespace quil {
namespace {

TEST(TWebConfig, ReadsItsItemsWhateverTheLetterCaseOfTheKeys)
{
    test::TempTerminal terminal;
    // Keys differ only in letter case, lines end in CRLF, and the update key has spaces around it
    // that Load must trim.
    terminal.write(QStringLiteral("QuilWeb.properties"),
                   "web.host=https://service.example\r\nWEB.PORT=8443\r\nWeb.AppPath=/api\r\nWeb.ServiceKey=abc\r\nWeb.Port=1\r\n"
                   "web.updatepublickey= a2V5 \r\n");
    const TWebConfig config = TWebConfig::Load(terminal.file(QStringLiteral("QuilWeb.properties")));
    EXPECT_EQ(config.Host, QStringLiteral("https://service.example"));
    EXPECT_EQ(config.Port, 8443); // the first line of a name wins
    EXPECT_EQ(config.AppPath, QStringLiteral("/api"));
    EXPECT_EQ(config.ServiceKey, QStringLiteral("abc"));
    EXPECT_EQ(config.UpdatePublicKey, QStringLiteral("a2V5"));
}

TEST(TWebConfig, MissingFileOrItemsKeepTheDefaults)
{
    test::TempTerminal terminal;
    const TWebConfig missing = TWebConfig::Load(terminal.file(QStringLiteral("QuilWeb.properties")));
    // An empty value counts as absent, so ServiceKey keeps its 32-character default, just as when
    // no file exists.
    terminal.write(QStringLiteral("QuilWeb.properties"), "Web.ServiceKey=\r\n");
    const TWebConfig emptyKey = TWebConfig::Load(terminal.file(QStringLiteral("QuilWeb.properties")));
    for (const TWebConfig &config : {missing, emptyKey}) {
        EXPECT_TRUE(config.Host.isEmpty());
        EXPECT_EQ(config.Port, 0);
        EXPECT_TRUE(config.AppPath.isEmpty());
        EXPECT_EQ(config.ServiceKey.size(), 32);
        EXPECT_TRUE(config.UpdatePublicKey.isEmpty());
    }
}

TEST(TWebConfig, PortKeepsTheLow16BitsOfAWholeNumberAndReadsAnythingElseAsZero)
{
    test::TempTerminal terminal;
    const struct {
        const char *text;
        quint16 port;
    } cases[] = {{"8080", 8080}, {"80x", 0}, {"8.5", 0}, {"", 0}, {"65537", 1}};
    for (const auto &c : cases) {
        terminal.write(QStringLiteral("QuilWeb.properties"), QByteArray("Web.Port=") + c.text);
        EXPECT_EQ(TWebConfig::Load(terminal.file(QStringLiteral("QuilWeb.properties"))).Port, c.port) << c.text;
    }
}

TEST(TWebConfig, InstanceReadsTheTerminalFolderOnceUntilReset)
{
    test::TempTerminal terminal;
    terminal.write(QStringLiteral("QuilWeb.properties"), "Web.Host=first");
    TWebConfig::SetInstance(std::nullopt);
    EXPECT_EQ(TWebConfig::Instance().Host, QStringLiteral("first"));
    terminal.write(QStringLiteral("QuilWeb.properties"), "Web.Host=second");
    // The file has changed, but Instance still returns the copy read on its first call.
    EXPECT_EQ(TWebConfig::Instance().Host, QStringLiteral("first"));
    TWebConfig::SetInstance(std::nullopt);
    EXPECT_EQ(TWebConfig::Instance().Host, QStringLiteral("second"));
    // Resetting again leaves no cached copy behind for later tests.
    TWebConfig::SetInstance(std::nullopt);
}

} // namespace
} // namespace quil
