// Start-up: from starting the terminal's process to its first painted main window, against
// bare Qt plus an encrypted open (startup_bare.cpp) in the same run. Both run offscreen from
// a demo terminal folder and quit right after their first paint; the two sides run as
// alternated pairs (compare.h):
//
//   Start to first paint: A ms, bare B ms, ratio C
#include "compare.h"

#include "base/app_paths.h"
#include "ticket/store/ticket_database.h"
#include "tools/ticket_admin.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>

using namespace quil;

namespace {

constexpr int TimeoutMs = 30'000;

// A demo terminal folder holding a copy of the terminal program, which takes its folder
// from where it lies.
class Folder {
public:
    Folder()
    {
        DemoTicketFolder(m_dir.path(), QString());
        m_program = m_dir.filePath(QStringLiteral("quil-ticket"));
        if (!QFile::copy(QStringLiteral(QUIL_TICKET_PROGRAM), m_program))
            qFatal("cannot copy %s", QUIL_TICKET_PROGRAM);
        AppPaths::setDir(m_dir.path());
        m_key = TicketDatabaseKey();
    }
    QString path() const { return m_dir.path(); }
    QString program() const { return m_program; }
    QString database() const { return m_dir.filePath(QStringLiteral("QuilTicket.db")); }
    QString key() const { return m_key; }

private:
    QTemporaryDir m_dir;
    QString m_program;
    QString m_key;
};

Folder &folder()
{
    static Folder f;
    return f;
}

// Starts the program and waits for it to end; the iteration fails when it does not end
// well in time (a second copy's box, a crash).
void runToFirstPaint(benchmark::State &state, const QString &program, const QStringList &arguments)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QUIL_QUIT_AFTER_FIRST_PAINT"), QStringLiteral("1"));
    // The single-copy lock of a terminal that may be running on this machine stays out of it.
    env.insert(QStringLiteral("TMPDIR"), folder().path());
    for (auto _ : state) {
        QProcess process;
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(folder().path());
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(program, arguments);
        if (!process.waitForFinished(TimeoutMs) || process.exitStatus() != QProcess::NormalExit
            || process.exitCode() != 0) {
            process.kill();
            process.waitForFinished();
            state.SkipWithError("the program did not start, paint and end in time");
            break;
        }
    }
}

void BM_StartToFirstPaint(benchmark::State &state)
{
    runToFirstPaint(state, folder().program(), {});
}

void BM_BareQtWithEncryptedOpen(benchmark::State &state)
{
    runToFirstPaint(state, QStringLiteral(QUIL_STARTUP_BARE_PROGRAM), {folder().database(), folder().key()});
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::RegisterBenchmark("BM_StartToFirstPaint", BM_StartToFirstPaint)->UseRealTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_BareQtWithEncryptedOpen", BM_BareQtWithEncryptedOpen)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    return bench::runBenchmarks(argc, argv,
                                {{"Start to first paint", "BM_StartToFirstPaint/real_time",
                                  "BM_BareQtWithEncryptedOpen/real_time", "bare"}});
}
