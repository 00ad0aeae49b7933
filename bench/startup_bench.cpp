// Start-up: from starting the terminal's process to its first painted main window, against
// bare Qt plus an encrypted open (startup_bare.cpp) in the same run. Both run offscreen from
// a demo terminal folder and say when they have first painted; the two sides run as
// alternated pairs (compare.h):
//
//   Start to first paint: A ms, bare B ms, ratio C
#include "compare.h"

#include "base/app_paths.h"
#include "ticket/store/ticket_database.h"
#include "tools/ticket_admin.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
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

// Made and removed by main while the application object lives: the demo folder's store
// and settings are gone before the program's static objects are torn down.
Folder *theFolder = nullptr;

Folder &folder()
{
    return *theFolder;
}

// Times the program from its start to its "first paint" line (the first show's later
// steps, such as the update check, run after the window is on screen and are not counted),
// then waits for it to end; the iteration fails when it does not paint and end well in
// time (a second copy's box, a crash).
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
        QElapsedTimer clock;
        clock.start();
        process.start(program, arguments);
        QByteArray said;
        while (!said.contains("first paint\n") && process.waitForReadyRead(TimeoutMs))
            said += process.readAllStandardOutput();
        const qint64 elapsed = clock.nsecsElapsed();
        if (!said.contains("first paint\n") || !process.waitForFinished(TimeoutMs)
            || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
            process.kill();
            process.waitForFinished();
            state.SkipWithError("the program did not start, paint and end in time");
            break;
        }
        state.SetIterationTime(double(elapsed) / 1e9);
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
    Folder folder;
    theFolder = &folder;
    benchmark::RegisterBenchmark("BM_StartToFirstPaint", BM_StartToFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_BareQtWithEncryptedOpen", BM_BareQtWithEncryptedOpen)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    return bench::runBenchmarks(argc, argv,
                                {{"Start to first paint", "BM_StartToFirstPaint/manual_time",
                                  "BM_BareQtWithEncryptedOpen/manual_time", "bare"}});
}
