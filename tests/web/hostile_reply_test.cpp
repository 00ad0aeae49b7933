#include "support/fake_web_service.h"
#include "web/http_download.h"
#include "web/resource.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <malloc.h>

#include <fstream>
#include <string>

namespace quil {
namespace {

using test::FakeReply;
using test::FakeWebService;
using ::testing::HasSubstr;
using std::chrono::milliseconds;

qint64 statusKb(const char *field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ':';
    while (std::getline(status, line))
        if (line.rfind(prefix, 0) == 0)
            return std::stoll(line.substr(prefix.size()));
    return -1;
}

// How far the resident memory of the whole process (the fake service's threads included)
// rose above where it stood while `work` ran.
qint64 peakGrowthBytes(const std::function<void()> &work)
{
    malloc_trim(0);                               // what earlier cases freed is given back first
    std::ofstream("/proc/self/clear_refs") << "5"; // the peak restarts from the current size
    const qint64 before = statusKb("VmHWM");
    work();
    return (statusKb("VmHWM") - before) * 1024;
}

// The message of what `call` raised; empty when it raised nothing.
std::string failureOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const std::exception &e) {
        return e.what();
    }
    return {};
}

QByteArray nested(int depth, const char *open, const char *close)
{
    return QByteArray(open).repeated(depth) + QByteArray(close).repeated(depth);
}

// Each reply goes to the web service's calls (the event list) and to the update download.
// Both end with a clear error within their time-outs and keep their memory bounded: a call
// holds at most its reply cap, a download streams to its file. The time-outs are short, so
// a byte now and then ends in a fraction of a second; the bound on the wait only catches a
// call that would hang.
TEST(HostileReply, EndsWithAClearErrorWithinTheTimeOutsAndBoundedMemory)
{
    constexpr qint64 MB = 1024 * 1024;
    FakeWebService web;
    FakeWebService elsewhere(FakeWebService::Transport::Plain, "127.0.0.2");
    const QByteArray elsewhereUrl = "http://127.0.0.2:" + QByteArray::number(elsewhere.port()) + "/x";
    elsewhere.on(QStringLiteral("GET"), QStringLiteral("/x"), FakeReply::json(200, "[]"));
    web.on(QStringLiteral("GET"), QStringLiteral("/loop"), FakeReply::redirect("/loop"));

    struct Case {
        const char *name;
        FakeReply reply;
        const char *callError;
        // Nothing: the download takes the bytes as they are (a download is no JSON).
        const char *downloadError;
        milliseconds read{3000};
        milliseconds stall{1000};
    };
    const Case cases[] = {
        {"40 MB announced", FakeReply::large(40 * MB), "excede o limite de 8 MB", nullptr},
        {"endless", FakeReply::endless(), "excede o limite de 8 MB", "excede o limite de 64 MB"},
        {"arrays nested 500,000 deep", FakeReply::json(200, nested(500'000, "[", "]")),
         "Erro de conversão de dados: a resposta aninha mais de 64 níveis", nullptr},
        {"objects nested 300,000 deep", FakeReply::json(200, nested(300'000, "{\"a\":", "}")),
         "Erro de conversão de dados: a resposta aninha mais de 64 níveis", nullptr},
        {"bytes that are no UTF-8", FakeReply::json(200, "[{\"nome\":\"\xff\xfe\xc3\x28\"}]"),
         "Erro de conversão de dados: ", nullptr},
        {"an error page that is no UTF-8", FakeReply::json(500, "falhou \xff\xfe"), "Erro interno do servidor web! Erro: falhou",
         "código 500"},
        // A byte a second, scaled down: first slower than the stall limit, then faster
        // than it but never done within the whole call's limit.
        {"a byte a second", FakeReply::trickle(milliseconds(1000)), "parou de enviar dados por 200 ms",
         "parou de enviar dados por 200 ms", milliseconds(3000), milliseconds(200)},
        {"a byte every 20 ms", FakeReply::trickle(milliseconds(20)), "não respondeu no tempo limite",
         "não respondeu no tempo limite", milliseconds(400), milliseconds(200)},
        {"a redirect loop", FakeReply::redirect("/loop"), "vezes demais", "vezes demais"},
        {"a redirect to another host", FakeReply::redirect(elsewhereUrl), "para outro endereço (http://127.0.0.2:",
         "para outro endereço (http://127.0.0.2:"},
    };

    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("setup.exe"));
    const std::atomic<bool> stop{false};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TWebConfig config = web.config();
        config.MaxReplyBytes = 8 * MB;
        config.MaxDownloadBytes = 64 * MB;
        config.ReadTimeout = c.read;
        config.StallTimeout = c.stall;
        test::CurrentWebConfig current(config);
        web.on(QStringLiteral("GET"), QStringLiteral("/rest/eventos/equipamento/K"), c.reply);
        web.on(QStringLiteral("GET"), QStringLiteral("/files/setup.exe"), c.reply);

        QElapsedTimer clock;
        clock.start();
        std::string callError;
        const qint64 callGrowth = peakGrowthBytes(
            [&] { callError = failureOf([] { EventoResource()->FindAllByEquipamento(QStringLiteral("K")); }); });
        const qint64 callMs = clock.restart();
        EXPECT_THAT(callError, HasSubstr(c.callError));
        // The reply cap and the JSON reader's bounds hold; reading 40 MB or an endless body
        // into memory would pass this many times over.
        EXPECT_LT(callGrowth, 4 * config.MaxReplyBytes);
        EXPECT_LT(callMs, (config.ReadTimeout + std::chrono::seconds(5)).count());

        QFile::remove(target);
        std::string downloadError;
        const qint64 downloadGrowth = peakGrowthBytes([&] {
            downloadError = failureOf([&] {
                DownloadToFile(QStringLiteral("http://127.0.0.1:%1/files/setup.exe").arg(web.port()), target, config, {}, stop);
            });
        });
        const qint64 downloadMs = clock.elapsed();
        if (c.downloadError) {
            EXPECT_THAT(downloadError, HasSubstr(c.downloadError));
            EXPECT_TRUE(QDir(dir.path()).isEmpty(QDir::Files | QDir::Hidden)) << "a failed download leaves no file";
        } else {
            EXPECT_EQ(downloadError, "");
            EXPECT_TRUE(QFile::exists(target));
        }
        // Streamed to the file: far less than what it wrote (40 MB) or its cap (64 MB).
        EXPECT_LT(downloadGrowth, 16 * MB);
        EXPECT_LT(downloadMs, (config.ReadTimeout + std::chrono::seconds(5)).count());

        std::cout << c.name << ": call " << callMs << " ms, +" << callGrowth / 1024 << " KB; download " << downloadMs
                  << " ms, +" << downloadGrowth / 1024 << " KB\n";
    }
    EXPECT_TRUE(elsewhere.requests().isEmpty());
}

} // namespace
} // namespace quil
