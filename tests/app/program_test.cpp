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
    QProcess &start(const QString &folder, const QStringList &arguments = {})
    {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        auto tmp = std::make_unique<QTemporaryDir>();
        env.insert(QStringLiteral("TMPDIR"), tmp->path());
        m_tmpDirs.push_back(std::move(tmp));
        process->setProcessEnvironment(env);
        process->setProgram(arguments.isEmpty() ? QDir(folder).filePath(QStringLiteral("quil-ticket"))
                                                : QStringLiteral(QUIL_TICKET_EXE));
        process->setArguments(arguments);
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

// The installed program lives in /usr/bin: the cashier's session names the terminal folder.
TEST_F(ProgramTest, RunsOnTheFolderItIsGiven)
{
    const QString folder = install(QStringLiteral("caixa"));
    QFile::remove(QDir(folder).filePath(QStringLiteral("quil-ticket")));
    start(folder, {QStringLiteral("--folder"), folder, QStringLiteral("--full-screen")});
    EXPECT_TRUE(QTest::qWaitFor([&] { return started(folder); }, 15000));
    EXPECT_TRUE(QFile::exists(QDir(folder).filePath(QStringLiteral("Logs.properties"))));
}

// Help and version need no screen; a wrong option starts nothing.
TEST(Program, AnswersHelpAndVersionAndRefusesUnknownOptions)
{
    const QString version = QStringLiteral("%1.%2.%3.%4")
                                .arg(QUIL_VERSION_MAJOR).arg(QUIL_VERSION_MINOR).arg(QUIL_VERSION_PATCH).arg(QUIL_VERSION_TWEAK);
    const struct {
        QStringList arguments;
        int code;
        QString out;
        QString err;
    } cases[] = {
        {{QStringLiteral("--help")}, 0, QStringLiteral("Uso: quil-ticket [--folder PASTA] [--full-screen]\n"), {}},
        {{QStringLiteral("--version")}, 0, QStringLiteral("quil-ticket %1\n").arg(version), {}},
        {{QStringLiteral("--pasta"), QStringLiteral("/tmp")}, 2, {}, QStringLiteral("Opção desconhecida ou incompleta: --pasta\n")},
        {{QStringLiteral("--folder")}, 2, {}, QStringLiteral("Opção desconhecida ou incompleta: --folder\n")},
    };
    for (const auto &c : cases) {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // No screen at all: help and version must not need one.
        env.remove(QStringLiteral("DISPLAY"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), c.code == 0 ? QStringLiteral("xcb") : QStringLiteral("offscreen"));
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(QUIL_TICKET_EXE), c.arguments);
        ASSERT_TRUE(process.waitForFinished(15000)) << c.arguments.join(u' ').toStdString();
        EXPECT_EQ(process.exitCode(), c.code) << c.arguments.join(u' ').toStdString();
        const QString out = QString::fromUtf8(process.readAllStandardOutput());
        const QString err = QString::fromUtf8(process.readAllStandardError());
        EXPECT_TRUE(c.out.isEmpty() ? out.isEmpty() : out.startsWith(c.out)) << out.toStdString();
        // Qt may say something of its own first.
        EXPECT_TRUE(err.contains(c.err)) << err.toStdString();
    }
}
