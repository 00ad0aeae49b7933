// A Firebird server that stops answering: paused with SIGSTOP in the middle of a
// synchronisation or before it, and a host that never answers the connection. The runs end
// within the time-outs of the settings with a Portuguese message, nothing that the server
// lacks is marked sent, and the next run completes.
#include "sync_fixture.h"

#include "server/local_firebird_server.h"
#include "server/server_config.h"
#include "server/server_database.h"
#include "shell/ticket_config.h"
#include "ticket/sync/sincronizacao.h"
#include "tools/ticket_admin.h"

#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <gmock/gmock.h>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace quil::test {
namespace {

using ::testing::HasSubstr;

// Generous bounds that only show the run no longer waits for ever.
constexpr qint64 RunBoundMs = 45000;
// A run that still hangs is let go after this, so the test fails instead of hanging.
constexpr auto ReleaseAfter = std::chrono::seconds(60);

class HungServerTest : public ServerSyncTest {
protected:
    HungServerTest()
    {
        if (!firebird.skipped().isEmpty())
            return;
        // The seeded database moves to the server; the terminal reaches it over the network
        // with short time-outs.
        closeServer();
        CloseServerConnection();
        QFile::copy(terminal.file(QStringLiteral("SERVER.FDB")), firebird.localPath(QStringLiteral("SERVER.FDB")));
        useDatabase(firebird.path(QStringLiteral("SERVER.FDB")));
    }

    ~HungServerTest() override
    {
        releaser.reset();
        firebird.resume();
    }

    void useDatabase(const QString &database)
    {
        closeServer();
        terminal.write(QStringLiteral("QuilServer.properties"),
                       ("Server.Database=" + database + "\r\nServer.Password=" + LocalFirebirdServer::Password
                        + "\r\nServer.ConnectTimeout=2\r\nServer.StallTimeout=2\r\n")
                           .toUtf8());
        TServerConfig::SetInstance(std::nullopt);
    }

    // Resumes the server after ReleaseAfter, whatever the run does meanwhile.
    void releaseLater()
    {
        releaser = std::make_unique<Releaser>(firebird);
    }

    // The run as quil-ticket-admin sync runs it: the output and how long it took.
    int sync(QString &out, qint64 &elapsedMs)
    {
        QTextStream o(&out);
        QElapsedTimer timer;
        timer.start();
        const int rc =
            RunTicketAdmin({QStringLiteral("quil-ticket-admin"), QStringLiteral("sync"), terminal.dir()}, o, o);
        elapsedMs = timer.elapsed();
        return rc;
    }

    qint64 marked() { return count(QStringLiteral("FICHA_VENDA"), QStringLiteral("FVE_ONLINE = 1")); }

    struct Releaser {
        explicit Releaser(LocalFirebirdServer &server)
            : thread([this, &server] {
                std::unique_lock lock(mutex);
                if (!done.wait_for(lock, ReleaseAfter, [this] { return stop; }))
                    server.resume();
            })
        {
        }
        ~Releaser()
        {
            {
                std::lock_guard lock(mutex);
                stop = true;
            }
            done.notify_all();
            thread.join();
        }
        std::mutex mutex;
        std::condition_variable done;
        bool stop = false;
        std::thread thread;
    };

    LocalFirebirdServer firebird;
    std::unique_ptr<Releaser> releaser;
};

#define SKIP_WITHOUT_SERVER()                                                                                          \
    if (!firebird.skipped().isEmpty())                                                                                 \
    GTEST_SKIP() << firebird.skipped().toStdString()

TEST_F(HungServerTest, AServerPausedDuringTheUploadEndsTheRunAndTheNextRunCompletes)
{
    SKIP_WITHOUT_SERVER();
    addClosedCaixaWithSales(3);
    addClosedCaixaWithSales(2);
    // Paused as the third sale goes to the server.
    int inserts = 0;
    SetServerStatementTrace([&](const QString &sql) {
        if (sql.startsWith(QStringLiteral("INSERT INTO FICHA_VENDA")) && ++inserts == 3) {
            firebird.pause();
            releaseLater();
        }
    });

    QString out;
    qint64 elapsed = 0;
    EXPECT_EQ(sync(out, elapsed), 1) << out.toStdString();
    EXPECT_LT(elapsed, RunBoundMs);
    EXPECT_THAT(out.toStdString(), HasSubstr("O servidor do banco de dados parou de responder: nenhuma resposta em 2 "
                                             "segundos (Server.StallTimeout)."));
    SetServerStatementTrace({});
    releaser.reset();
    firebird.resume();

    // Every sale marked is on the server; the register of the sale that stalled is not marked.
    const qint64 markedAfterStall = marked();
    EXPECT_LT(markedAfterStall, 5);
    EXPECT_EQ(serverSales(), markedAfterStall);
    EXPECT_EQ(count(QStringLiteral("EQUIPAMENTO_CAIXA"), QStringLiteral("EQC_ONLINE = 1")), markedAfterStall >= 3 ? 1 : 0);

    out.clear();
    EXPECT_EQ(sync(out, elapsed), 0) << out.toStdString();
    EXPECT_THAT(out.toStdString(), HasSubstr("Informações sincronizadas com sucesso!"));
    EXPECT_EQ(serverSales(), 5);
    EXPECT_EQ(serverDistinctSales(), 5);
    EXPECT_TRUE(missingOnServer().isEmpty());
    EXPECT_EQ(marked(), 5);
    EXPECT_EQ(count(QStringLiteral("EQUIPAMENTO_CAIXA"), QStringLiteral("EQC_ONLINE = 0")), 0);
}

TEST_F(HungServerTest, AServerPausedBeforeTheRunIsNotWaitedForBeyondTheConnectTimeout)
{
    SKIP_WITHOUT_SERVER();
    addClosedCaixaWithSales(2);
    firebird.pause();
    releaseLater();

    QString out;
    qint64 elapsed = 0;
    EXPECT_EQ(sync(out, elapsed), 1);
    EXPECT_LT(elapsed, RunBoundMs);
    EXPECT_THAT(out.toStdString(),
                HasSubstr("ATENÇÃO! Não foi possível se conectar com o banco de dados do servidor local! Impossível "
                          "sincronizar o sistema.\n"
                          + firebird.path(QStringLiteral("SERVER.FDB")).toStdString()
                          + ": O servidor do banco de dados não atendeu à conexão em 2 segundos (Server.ConnectTimeout)"));
    EXPECT_EQ(marked(), 0);

    releaser.reset();
    firebird.resume();
    out.clear();
    EXPECT_EQ(sync(out, elapsed), 0) << out.toStdString();
    EXPECT_EQ(serverSales(), 2);
    EXPECT_EQ(marked(), 2);
}

// A host that does not answer the TCP connection at all: a listening port whose queue is
// full, so the system drops every new connection request (as a switched-off host or a
// firewall that drops packets).
TEST_F(HungServerTest, AHostThatNeverAnswersTheConnectionFailsWithinTheConnectTimeout)
{
    SKIP_WITHOUT_SERVER();
    const int silent = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(listen(silent, 0), 0);
    ASSERT_EQ(getsockname(silent, reinterpret_cast<sockaddr *>(&address), &length), 0);
    // Nothing accepts: the first connection fills the queue, the second waits unanswered.
    std::vector<int> fillers;
    for (int i = 0; i < 2; ++i) {
        fillers.push_back(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        ::connect(fillers.back(), reinterpret_cast<sockaddr *>(&address), sizeof address);
    }
    const auto closeAll = qScopeGuard([&] {
        for (int fd : fillers)
            ::close(fd);
        ::close(silent);
    });
    const quint16 port = ntohs(address.sin_port);
    addClosedCaixaWithSales(1);
    useDatabase(QStringLiteral("127.0.0.1/%1:/srv/quil/SITE.FDB").arg(port));

    QString out;
    qint64 elapsed = 0;
    EXPECT_EQ(sync(out, elapsed), 1);
    EXPECT_LT(elapsed, RunBoundMs);
    EXPECT_THAT(out.toStdString(), HasSubstr("O servidor do banco de dados não atendeu à conexão em 2 segundos"));
    EXPECT_EQ(marked(), 0);
}

} // namespace
} // namespace quil::test
