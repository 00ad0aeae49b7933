/*
 * Runs the quil-ticket-admin sync command on a terminal folder whose web settings point at the
 * fake service, and checks the exit code, the printed messages and what the service and the
 * terminal hold afterwards. The fixture writes the settings file. run() calls the tool with fresh
 * output each time. The tests cover a delivery that fails and is then retried, the refusals for a
 * locked folder or an open register, and a folder on a full disk.
 */
#include "sync_fixture.h"

#include "ticket/store/ticket_database.h"
#include "tools/ticket_admin.h"

#include <QDir>
#include <QLockFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <sys/mount.h>
#include <unistd.h>

namespace quil::test {
namespace {

using ::testing::HasSubstr;

// quil-ticket-admin sync on a terminal folder in web mode whose QuilWeb.properties names
// the fake service.
class FolderSyncTest : public WebSyncTest {
protected:
    FolderSyncTest()
    {
        // The port is the fake service's port, so each fixture talks to its own instance.
        terminal.write(QStringLiteral("QuilWeb.properties"),
                       "Web.Host=127.0.0.1\r\nWeb.Port=" + QByteArray::number(web.port()) + "\r\n");
        TWebConfig::SetInstance(std::nullopt); // the tool reads the folder's settings
    }

    int run()
    {
        // Only out is cleared, so each run's assertions see just that run's output; err keeps
        // collecting across runs.
        out.clear();
        QTextStream o(&out);
        QTextStream e(&err);
        return RunTicketAdmin({QStringLiteral("quil-ticket-admin"), QStringLiteral("sync"), terminal.dir()}, o, e);
    }

    QString out;
    QString err;
};

TEST_F(FolderSyncTest, SynchronisesTheFolderAndSaysSoOnTheOutput)
{
    StoringWebService service(web);
    serveCatalogue();
    addClosedCaixaWithSales(4);

    EXPECT_EQ(run(), 0) << out.toStdString();
    EXPECT_THAT(out.toStdString(), HasSubstr("Sincronizando ... \nInformações sincronizadas com sucesso!\n"));
    EXPECT_EQ(service.sales(), terminalSales(true));
    EXPECT_EQ(service.sales().size(), 4);

    addClosedCaixaWithSales(1);
    // The next sales upload fails, so the fifth sale stays unsent on the terminal and the count
    // there remains 4 until the following run.
    service.failSales({true, FakeReply::json(200).dropped()});
    EXPECT_EQ(run(), 1);
    EXPECT_THAT(out.toStdString(), HasSubstr("ATENÇÃO! Ocorreu um erro ao sincronizar as informações! "));
    EXPECT_EQ(terminalSales(true).size(), 4);
    EXPECT_EQ(run(), 0) << out.toStdString();
    EXPECT_EQ(service.sales(), terminalSales(true));
    // This is 5: four from the first run plus the fifth sale once, so the failed attempt did not
    // leave a second copy.
    EXPECT_EQ(service.salesStored(), 5);
}

TEST_F(FolderSyncTest, RefusesWhileTheFolderIsInUseOrTheRegisterIsOpen)
{
    {
        QLockFile terminalRunning(terminal.file(QStringLiteral("QuilTicket.lock")));
        // tryLock(0) takes the lock without waiting and holds it until the block ends, so the runs
        // after it find the folder free.
        ASSERT_TRUE(terminalRunning.tryLock(0));
        EXPECT_EQ(run(), 1);
        EXPECT_THAT(out.toStdString(), HasSubstr("O terminal está em uso nesta pasta"));
    }
    // With the lock released, the open register is the only reason left to refuse, and no request
    // may reach the service.
    exec(QStringLiteral("UPDATE EQUIPAMENTO SET EQP_CAIXA_SITUACAO = 'Aberto'"));
    EXPECT_EQ(run(), 1);
    EXPECT_THAT(out.toStdString(), HasSubstr("ATENÇÃO! O seu caixa está ABERTO. Impossível sincronizar!\n"));
    EXPECT_TRUE(web.requests().isEmpty());

    QTextStream o(&out);
    QTextStream e(&err);
    // A path that is not a terminal folder also ends with exit code 1.
    EXPECT_EQ(RunTicketAdmin({QStringLiteral("quil-ticket-admin"), QStringLiteral("sync"), terminal.file(QStringLiteral("nada"))}, o, e),
              1);
}

// The terminal folder on a small file system of its own (a tmpfs) that is then filled up:
// the disk is said to be full, not the folder in use, and once space is freed the next run
// delivers.
TEST_F(FolderSyncTest, AFullDiskIsCalledAFullDisk)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    StoringWebService service(web);
    serveCatalogue();
    addClosedCaixaWithSales(3);
    CloseTicketConnection();

    QTemporaryDir mountPoint;
    const QByteArray folder = QFile::encodeName(mountPoint.path());
    if (mount("tmpfs", folder.constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=4m,mode=0700") != 0)
        GTEST_SKIP() << "tmpfs could not be mounted: " << std::strerror(errno);
    // MNT_DETACH unmounts even if something still holds a file open there.
    const auto unmount = qScopeGuard([&] { umount2(folder.constData(), MNT_DETACH); });
    for (const QString &name : QDir(terminal.dir()).entryList(QDir::Files))
        ASSERT_TRUE(QFile::copy(terminal.file(name), QDir(mountPoint.path()).filePath(name))) << name.toStdString();

    // Filled to the last block.
    const QByteArray filler = QFile::encodeName(QDir(mountPoint.path()).filePath(QStringLiteral("enchimento")));
    const int fd = ::open(filler.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const QByteArray block(64 * 1024, 'x');
    // The loop ends when write returns 0 or -1; the errno checked below must then be ENOSPC.
    while (::write(fd, block.constData(), size_t(block.size())) > 0) {
    }
    // errno is saved first, because close can overwrite it.
    const int full = errno;
    ::close(fd);
    ASSERT_EQ(full, ENOSPC);

    const auto sync = [&] {
        out.clear();
        QTextStream o(&out);
        QTextStream e(&err);
        return RunTicketAdmin({QStringLiteral("quil-ticket-admin"), QStringLiteral("sync"), mountPoint.path()}, o, e);
    };
    EXPECT_EQ(sync(), 1);
    EXPECT_THAT(out.toStdString(), HasSubstr(("ATENÇÃO! O disco da pasta do terminal " + mountPoint.path()
                                              + " está cheio: libere espaço no disco e tente de novo.\n")
                                                 .toStdString()));
    // The full disk must not be reported as the folder being in use.
    EXPECT_THAT(out.toStdString(), ::testing::Not(HasSubstr("em uso")));
    EXPECT_TRUE(service.sales().isEmpty());

    ::unlink(filler.constData());
    // Removing the filler frees the space, so this run delivers all 3 sales.
    EXPECT_EQ(sync(), 0) << out.toStdString();
    EXPECT_EQ(service.sales().size(), 3);
}

} // namespace
} // namespace quil::test
