/*
 * Tests DownloadToFile and DownloadSmall against a FakeWebService. The fixture builds URLs to the
 * fake, names a target file inside a fresh QTemporaryDir, and holds the stop flag that every
 * download reads and a progress callback may set. Success must leave exactly the target file in
 * the folder, while failures and stops must leave it empty, with no partial or temporary file.
 * Progress reports, redirects within the server, TLS verification and the in-memory path for small
 * files, where a 404 means no file, are checked too.
 */
#include "support/fake_web_service.h"
#include "web/http_download.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quil {
namespace {

using test::FakeReply;
using test::FakeWebService;
using ::testing::HasSubstr;

class HttpDownloadTest : public ::testing::Test {
protected:
    // The path is appended right after the port, so it must begin with "/".
    QString url(const char *path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(web.port()).arg(path); }
    QString target() const { return dir.filePath(QStringLiteral("setup.exe")); }
    // What the folder holds after a download: nothing but its result, no temporary file.
    QStringList folder() const { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden); }

    FakeWebService web;
    QTemporaryDir dir;
    // Passed to every download; only the stop test sets it, from its progress callback.
    std::atomic<bool> stop{false};
};

TEST_F(HttpDownloadTest, StreamsTheFileWithGrowingProgressUpToTheAnnouncedSize)
{
    // 3 MB plus 17 bytes, so the size is not a round number of megabytes.
    const qint64 size = 3 * 1024 * 1024 + 17;
    web.on(QStringLiteral("GET"), QStringLiteral("/files/setup.exe"), FakeReply::large(size));
    QList<std::pair<qint64, qint64>> reports;
    const auto outcome = DownloadToFile(url("/files/setup.exe"), target(), web.config(),
                                        [&](qint64 received, qint64 total) { reports.append({received, total}); }, stop);

    EXPECT_EQ(outcome, HttpDownloadOutcome::Complete);
    EXPECT_EQ(QFileInfo(target()).size(), size);
    EXPECT_EQ(folder(), QStringList{QStringLiteral("setup.exe")});
    // At least two reports, so the progress is seen growing rather than only reported once at the
    // end.
    ASSERT_GE(reports.size(), 2);
    for (qsizetype i = 1; i < reports.size(); ++i)
        EXPECT_LE(reports[i - 1].first, reports[i].first);
    // The last report has received equal to total, both the full size, since the reply announces
    // its size.
    EXPECT_EQ(reports.last(), std::make_pair(size, size));
    // The service key stays with the service: a download may come from anywhere.
    EXPECT_TRUE(web.requests().first().header("servicekey").isEmpty());
}

TEST_F(HttpDownloadTest, FailuresLeaveNoFileBehind)
{
    TWebConfig small = web.config();
    // The cap is lowered to 256 KB, which the messages quote in KB.
    small.MaxDownloadBytes = 256 * 1024;
    struct Case {
        const char *name;
        FakeReply reply;
        const char *message;
    };
    const Case cases[] = {
        {"announced beyond the limit", FakeReply::large(small.MaxDownloadBytes + 1), "excede o limite de 256 KB!"},
        {"no size announced, sent beyond the limit", FakeReply::endless(), "excede o limite de 256 KB!"},
        {"not found", FakeReply::json(404), "O servidor respondeu com o código 404 ao download de"},
        {"server error", FakeReply::json(500, "{\"erro\":1}"), "código 500"},
        {"cut short", FakeReply::large(100 * 1024).truncated(), "foi interrompida"},
    };
    for (const Case &c : cases) {
        // Removing the target first keeps an earlier case's file from affecting this case's folder
        // check.
        QFile::remove(target());
        web.on(QStringLiteral("GET"), QStringLiteral("/files/setup.exe"), c.reply);
        try {
            // An empty callback is accepted, so no progress is reported.
            DownloadToFile(url("/files/setup.exe"), target(), small, {}, stop);
            ADD_FAILURE() << c.name << ": no failure";
        } catch (const EHttpClientException &e) {
            EXPECT_THAT(e.what(), HasSubstr(c.message)) << c.name;
        }
        // After every failure, with or without data received, nothing is left in the folder.
        EXPECT_TRUE(folder().isEmpty()) << c.name << ": " << folder().join(' ').toStdString();
    }
}

TEST_F(HttpDownloadTest, StopsWhenAskedAndLeavesNoFile)
{
    web.on(QStringLiteral("GET"), QStringLiteral("/files/setup.exe"), FakeReply::endless());
    qint64 seen = 0;
    const auto outcome = DownloadToFile(url("/files/setup.exe"), target(), web.config(),
                                        [&](qint64 received, qint64 total) {
                                            seen = received;
                                            // An endless reply announces no size, so total is -1
                                            // throughout.
                                            EXPECT_EQ(total, -1);
                                            // Setting stop once past 512 KB ends the download at
                                            // the next check, which reports Stopped instead of
                                            // raising.
                                            if (received > 512 * 1024)
                                                stop = true;
                                        },
                                        stop);
    EXPECT_EQ(outcome, HttpDownloadOutcome::Stopped);
    EXPECT_GT(seen, 512 * 1024);
    EXPECT_TRUE(folder().isEmpty());
}

// The download keeps the web service's connection rules: other hosts are covered by the
// hostile reply table.
TEST_F(HttpDownloadTest, FollowsARedirectWithinItsServerAndVerifiesTls)
{
    web.on(QStringLiteral("GET"), QStringLiteral("/latest"), FakeReply::redirect("/files/setup.exe", 302));
    web.on(QStringLiteral("GET"), QStringLiteral("/files/setup.exe"), FakeReply::json(200, "MZ installer"));
    // The 302 to another path on the same server is followed.
    EXPECT_EQ(DownloadToFile(url("/latest"), target(), web.config(), {}, stop), HttpDownloadOutcome::Complete);
    // 12 is the length of "MZ installer".
    EXPECT_EQ(QFileInfo(target()).size(), 12);

    FakeWebService tls(FakeWebService::Transport::TlsSelfSigned);
    const QString secure = QStringLiteral("https://127.0.0.1:%1/files/setup.exe").arg(tls.port());
    QFile::remove(target());
    try {
        // The URL, not the config's host, names the TLS server here; its self-signed certificate
        // must be rejected before any request.
        DownloadToFile(secure, target(), web.config(), {}, stop);
        ADD_FAILURE() << "a certificate nobody trusts was accepted";
    } catch (const EHttpClientException &e) {
        EXPECT_THAT(e.what(), HasSubstr("não é confiável"));
    }
    EXPECT_TRUE(tls.requests().isEmpty());
    EXPECT_TRUE(folder().isEmpty());
}

TEST_F(HttpDownloadTest, SmallFilesComeIntoMemoryAndA404IsNothing)
{
    const QByteArray signature(64, '\x5a');
    web.on(QStringLiteral("GET"), QStringLiteral("/files/setup.exe.sig"),
           FakeReply::json(200, signature).withContentType("application/octet-stream"));
    // The limit is 4096 bytes; a 64-byte body comes back whole.
    EXPECT_EQ(DownloadSmall(url("/files/setup.exe.sig"), 4096, web.config(), stop), signature);
    // An unscripted path answers 404, which gives std::nullopt instead of an exception.
    EXPECT_EQ(DownloadSmall(url("/files/other.sig"), 4096, web.config(), stop), std::nullopt);
    web.on(QStringLiteral("GET"), QStringLiteral("/files/big.sig"), FakeReply::large(5000));
    // 5000 bytes exceed the 4096-byte limit and raise.
    EXPECT_THROW(DownloadSmall(url("/files/big.sig"), 4096, web.config(), stop), EHttpClientException);
}

} // namespace
} // namespace quil
