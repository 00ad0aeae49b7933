#include "shell/application.h"
#include "shell/single_instance.h"

#include "base/exception.h"
#include "support/recording_appender.h"

#include <QDateTime>
#include <QFile>
#include <QHostInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace quil;

TEST(SingleInstance, OneRunningCopyHoldsTheLock)
{
    QTemporaryDir folder;
    auto first = std::make_unique<SingleInstance>(folder.path());
    ASSERT_TRUE(first->tryAcquire());
    SingleInstance second(folder.path());
    EXPECT_FALSE(second.tryAcquire());

    // However long the running copy has held it.
    QFile lock(folder.filePath(QStringLiteral("QuilTicket")));
    ASSERT_TRUE(lock.open(QIODevice::ReadWrite));
    ASSERT_TRUE(lock.setFileTime(QDateTime::currentDateTime().addDays(-2), QFileDevice::FileModificationTime));
    lock.close();
    EXPECT_FALSE(second.tryAcquire());

    first.reset();
    EXPECT_TRUE(second.tryAcquire()) << "free once the copy ends";
}

TEST(SingleInstance, LockOfACrashedCopyIsTakenOver)
{
    QTemporaryDir folder;
    // What a copy that died leaves behind: its (no longer running) process id, name and host.
    QFile lock(folder.filePath(QStringLiteral("QuilTicket")));
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    lock.write("2147483646\nquil-ticket\n" + QHostInfo::localHostName().toUtf8() + "\n");
    lock.close();
    SingleInstance next(folder.path());
    EXPECT_TRUE(next.tryAcquire());
}

TEST(Application, SecondInstanceBoxAsWritten)
{
    const auto box = SecondInstanceBox();
    EXPECT_EQ(box->windowTitle(), QStringLiteral("ATENÇÃO"));
    EXPECT_EQ(box->text(), QStringLiteral("ATENÇÃO! O sistema já se encontra em execução! Impossível abrir outra instância."));
    EXPECT_EQ(box->icon(), QMessageBox::Information);
    EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
}

TEST(Application, UnhandledErrorShowsItsMessage)
{
    test::RecordingAppender messages;
    ShowUnhandledError(Exception(QStringLiteral("Falha ao abrir o banco de dados.")));
    ASSERT_EQ(messages.messages().size(), 1);
    EXPECT_EQ(messages.messages().at(0).Text, QStringLiteral("Falha ao abrir o banco de dados."));
    EXPECT_EQ(messages.messages().at(0).Severity, svError);
}
