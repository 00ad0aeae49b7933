/*
 * Checks the single-instance guard and the two boxes the shell shows when something stops a start:
 * the refusal for a second copy and the report of an unhandled error. Each SingleInstance takes a
 * per-folder lock file and a machine-wide lock path, and both live in temporary folders, so no
 * test touches a real lock. Shown messages are captured by a RecordingAppender, which the error
 * test reads back.
 */
#include "shell/application.h"
#include "shell/single_instance.h"

#include "base/exception.h"
#include "support/recording_appender.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHostInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace quil;

// Copies that each get their own machine-wide lock path stand for copies started with
// different environments.
TEST(SingleInstance, OneRunningCopyHoldsTheLock)
{
    QTemporaryDir folder;
    QTemporaryDir machine;
    const QString machineLock = machine.filePath(QStringLiteral("QuilTicket.lock"));
    auto first = std::make_unique<SingleInstance>(folder.path(), machineLock);
    ASSERT_TRUE(first->tryAcquire());
    SingleInstance second(folder.path(), machineLock);
    EXPECT_FALSE(second.tryAcquire());

    // However long the running copy has held it.
    for (const QString &path : {machineLock, folder.filePath(QStringLiteral("QuilTicket.lock"))}) {
        QFile lock(path);
        ASSERT_TRUE(lock.open(QIODevice::ReadWrite));
        // Back-dating both files by two days shows the lock is not judged stale by its age;
        // ReadWrite opens the existing file without emptying it.
        ASSERT_TRUE(lock.setFileTime(QDateTime::currentDateTime().addDays(-2), QFileDevice::FileModificationTime));
    }
    EXPECT_FALSE(second.tryAcquire());

    // Destroying the first guard is what releases both locks, so the same refused object then
    // succeeds on a retry.
    first.reset();
    EXPECT_TRUE(second.tryAcquire()) << "free once the copy ends";
}

TEST(SingleInstance, NoTwoCopiesOnOneFolderWhateverTheirMachineLock)
{
    QTemporaryDir folder;
    QTemporaryDir other;
    QTemporaryDir machineA;
    QTemporaryDir machineB;
    SingleInstance first(folder.path(), machineA.filePath(QStringLiteral("QuilTicket.lock")));
    ASSERT_TRUE(first.tryAcquire());
    SingleInstance sameFolder(folder.path(), machineB.filePath(QStringLiteral("QuilTicket.lock")));
    EXPECT_FALSE(sameFolder.tryAcquire());
    SingleInstance otherFolder(other.path(), machineA.filePath(QStringLiteral("QuilTicket.lock")));
    EXPECT_FALSE(otherFolder.tryAcquire()) << "one copy per machine";
    // A copy refused by the folder holds no machine lock meanwhile.
    SingleInstance free(other.path(), machineB.filePath(QStringLiteral("QuilTicket.lock")));
    // This also needs otherFolder, stopped by the machine lock on machineA, to have let go of the
    // other folder it was given.
    EXPECT_TRUE(free.tryAcquire());
}

TEST(SingleInstance, LockOfACrashedCopyIsTakenOver)
{
    QTemporaryDir folder;
    QTemporaryDir machine;
    const QString machineLock = machine.filePath(QStringLiteral("QuilTicket.lock"));
    // What a copy that died leaves behind: its (no longer running) process id, name and host.
    for (const QString &path : {machineLock, folder.filePath(QStringLiteral("QuilTicket.lock"))}) {
        QFile lock(path);
        ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
        // WriteOnly creates each lock file holding exactly these three lines.
        lock.write("2147483646\nquil-ticket\n" + QHostInfo::localHostName().toUtf8() + "\n");
    }
    SingleInstance next(folder.path(), machineLock);
    EXPECT_TRUE(next.tryAcquire());
}

TEST(Application, SecondInstanceBoxAsWritten)
{
    const auto box = SecondInstanceBox();
    EXPECT_EQ(box->windowTitle(), QStringLiteral("ATENÇÃO"));
    EXPECT_EQ(box->text(), QStringLiteral("ATENÇÃO! O sistema já se encontra em execução! Impossível abrir outra instância."));
    EXPECT_EQ(box->icon(), QMessageBox::Information);
    EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
    // The one button a finger closes it with.
    box->show();
    // Processing events after show() lays the box out, so the button size read below is the real
    // one.
    QCoreApplication::processEvents();
    const QAbstractButton *ok = box->button(QMessageBox::Ok);
    EXPECT_GE(std::min(ok->width(), ok->height()), 48);
    EXPECT_GE(ok->font().pixelSize(), 16);
    box->hide();
}

TEST(Application, UnhandledErrorShowsItsMessage)
{
    test::RecordingAppender messages;
    ShowUnhandledError(Exception(QStringLiteral("Falha ao abrir o banco de dados.")));
    // Exactly one message is recorded, carrying the exception's text unchanged at error severity.
    ASSERT_EQ(messages.messages().size(), 1);
    EXPECT_EQ(messages.messages().at(0).Text, QStringLiteral("Falha ao abrir o banco de dados."));
    EXPECT_EQ(messages.messages().at(0).Severity, svError);
}
