#include "shell/helpful.h"
#include "shell/single_instance.h"
#include "tools/ticket_admin.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

using namespace quil;

namespace {

// Copies of the built program in terminal folders of their own. The machine-wide lock is
// the real one: the test needs a machine where no other copy runs.
class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QLockFile machine(QString::fromLatin1(SingleInstance::MachineLockPath));
        machine.setStaleLockTime(0);
        if (!machine.tryLock(0))
            GTEST_SKIP() << "a copy of the terminal runs on this machine";
    }

    ~ProgramTest() override
    {
        for (auto &p : m_processes) {
            p->kill();
            p->waitForFinished();
        }
    }

    // A terminal folder with the program, its settings and, unless told otherwise, an
    // installed store.
    QString install(const QString &name, bool withStore = true)
    {
        const QString folder = m_root.filePath(name);
        QDir().mkpath(folder);
        const QString exe = QDir(folder).filePath(QStringLiteral("quil-ticket"));
        EXPECT_TRUE(QFile::copy(QStringLiteral(QUIL_TICKET_EXE), exe));
        {
            QFile settings(QDir(folder).filePath(QStringLiteral("QuilTicket.properties")));
            EXPECT_TRUE(settings.open(QIODevice::WriteOnly));
            settings.write("Ticket.AppName=Teste\r\n");
        }
        if (withStore)
            InitTicketFolder(folder, QString(), QString());
        return folder;
    }

    static QByteArray log(const QString &folder)
    {
        QFile file(QDir(folder).filePath(QStringLiteral("Logs/Logs.txt")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Each copy with a temporary folder of its own, as copies started from different
    // sessions have.
    QProcess &start(const QString &folder)
    {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        auto tmp = std::make_unique<QTemporaryDir>();
        env.insert(QStringLiteral("TMPDIR"), tmp->path());
        m_tmpDirs.push_back(std::move(tmp));
        process->setProcessEnvironment(env);
        process->setProgram(QDir(folder).filePath(QStringLiteral("quil-ticket")));
        process->start();
        EXPECT_TRUE(process->waitForStarted());
        m_processes.push_back(std::move(process));
        return *m_processes.back();
    }

    static bool started(const QString &folder)
    {
        // The first show completed the settings file.
        QFile settings(QDir(folder).filePath(QStringLiteral("QuilTicket.properties")));
        return settings.open(QIODevice::ReadOnly) && settings.readAll().contains("Ticket.MargemDireita=6");
    }

    QTemporaryDir m_root;
    std::vector<std::unique_ptr<QTemporaryDir>> m_tmpDirs;
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

} // namespace

TEST_F(ProgramTest, OneCopyRunsAndACrashedOneDoesNotBlock)
{
    const QString a = install(QStringLiteral("a"));
    const QString b = install(QStringLiteral("b"));

    QProcess &first = start(a);
    ASSERT_TRUE(QTest::qWaitFor([&] { return started(a); }, 15000));
    EXPECT_TRUE(QFile::exists(QDir(a).filePath(QStringLiteral("Logs.properties"))));
    EXPECT_TRUE(QDir(QDir(a).filePath(QStringLiteral("Logs"))).exists());

    // A second copy shows its box and starts nothing: no log settings, no first show.
    QProcess &second = start(b);
    QTest::qWait(1000);
    EXPECT_EQ(second.state(), QProcess::Running) << "the box waits for the operator";
    EXPECT_FALSE(QFile::exists(QDir(b).filePath(QStringLiteral("Logs.properties"))));
    EXPECT_FALSE(started(b));
    second.kill();
    second.waitForFinished();

    // The first copy crashes; its lock is left behind and taken over.
    first.kill();
    first.waitForFinished();
    start(b);
    EXPECT_TRUE(QTest::qWaitFor([&] { return started(b); }, 15000));
}

TEST_F(ProgramTest, AStoreThatCannotOpenStopsTheStart)
{
    const QString folder = install(QStringLiteral("sem-banco"), false);
    QFile damaged(QDir(folder).filePath(QStringLiteral("QuilTicket.db")));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write(QByteArray(4096, 'x'));
    damaged.close();

    start(folder);
    // The box that says what to do is up (its text is in the log), and the main window
    // never ran its first show.
    ASSERT_TRUE(QTest::qWaitFor([&] { return log(folder).contains("quil-ticket-admin check"); }, 15000))
        << log(folder).toStdString();
    EXPECT_FALSE(started(folder));
}

TEST(Program, CarriesItsVersion)
{
    EXPECT_EQ(FileVersionString(QStringLiteral(QUIL_TICKET_EXE)), QStringLiteral("%1.%2.%3.%4")
                                                                   .arg(QUIL_VERSION_MAJOR).arg(QUIL_VERSION_MINOR)
                                                                   .arg(QUIL_VERSION_PATCH).arg(QUIL_VERSION_TWEAK));
}
