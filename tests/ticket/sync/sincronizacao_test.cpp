/*
 * Tests the synchronisation command and its helpers against the fake web service and terminal
 * database set up by WebSyncTest. Journal stands in for the user interface: each host callback
 * appends a word to `events`, so a test can check the order in which Sincronizar opened the busy
 * window, refreshed the windows and showed the final state. Each test then compares that journal,
 * the requests the fake service received (method and path, in order), the messages shown and row
 * counts in the terminal database. The last two tests call RefreshSyncWindows and
 * WorkOutSynchronized directly, one table-driven case at a time, resetting the shared database
 * before each case.
 */
#include "sync_fixture.h"

#include "shell/ticket_config.h"
#include "ticket/store/evento.h"
#include "ticket/store/ticket_database.h"
#include "ticket/sync/sincronizacao.h"

#include <gmock/gmock.h>

namespace quil::test {
namespace {


// A host that writes down what the command asked of it, in order.
struct Journal {
    // Grows in call order and is never cleared, so one Journal serves a single Sincronizar call
    // per test, except where a test expects it to stay empty.
    QStringList events;
    RecordingAppender *messages = nullptr;

    TSincronizacaoHost host()
    {
        TSincronizacaoHost h;
        // "busy" is written before the steps run and "idle" after they return, so anything
        // recorded between the two happened inside the busy window.
        h.RunBusy = [this](const std::function<void()> &steps) {
            events << QStringLiteral("busy");
            steps();
            events << QStringLiteral("idle");
        };
        h.RefreshWindows = [this] { events << QStringLiteral("refresh"); };
        h.ShowSynchronized = [this](bool ok) { events << (ok ? QStringLiteral("ok") : QStringLiteral("pending")); };
        // Records that the question was asked and always answers that a server is configured.
        h.IsServerConfigured = [this](QString &) {
            events << QStringLiteral("server?");
            return true;
        };
        return h;
    }
};

class SincronizacaoTest : public WebSyncTest {
protected:
    // One "METHOD path" entry per request the fake service received, in the order they arrived.
    QStringList paths()
    {
        QStringList list;
        for (const FakeRequest &r : web.requests())
            list << r.method + u' ' + r.path;
        return list;
    }

    // Wraps `web`, so the failures a test sets here (failCaixas) become the replies the command
    // receives.
    StoringWebService service{web};
    Journal journal;
};

TEST_F(SincronizacaoTest, AnOpenRegisterRefusesAndTouchesNothingInEitherMode)
{
    addClosedCaixaWithSales(3);
    exec(QStringLiteral("UPDATE EQUIPAMENTO SET EQP_CAIXA_SITUACAO = 'Aberto'"));
    // The same refusal is expected in web and server mode; ResetTicketConfig is called so the
    // rewritten Conexao line is read again.
    for (const QByteArray &conexao : {QByteArray("WEB"), QByteArray("Server")}) {
        terminal.write(QStringLiteral("QuilTicket.properties"), "Ticket.Conexao=" + conexao + "\r\n");
        ResetTicketConfig();
        EXPECT_EQ(Sincronizar(journal.host()), TSincronizacaoResult::Refused);
    }
    EXPECT_EQ(messages.texts(), QStringList(2, QStringLiteral("ATENÇÃO! O seu caixa está ABERTO. Impossível sincronizar!")));
    EXPECT_EQ(messages.messages().at(0).Severity, svWarn);
    // The open register is checked before the busy window opens, so the host hears nothing at all.
    EXPECT_TRUE(journal.events.isEmpty()); // no busy window, flag and label unchanged
    EXPECT_TRUE(web.requests().isEmpty());
    EXPECT_EQ(count(QStringLiteral("EVENTO"), QStringLiteral("EVE_EXCLUIDO = 'N'")), 1);
    // All three sales stay marked as not sent.
    EXPECT_EQ(count(QStringLiteral("FICHA_VENDA"), QStringLiteral("FVE_ONLINE = 0")), 3);
}

TEST_F(SincronizacaoTest, WebModeRunsItsThreeStepsInOrderBehindTheBusyWindow)
{
    serveCatalogue();
    addClosedCaixaWithSales(2);
    // An unsent reprint (FRE_ONLINE 0), so the run has a fourth upload to make.
    exec(QStringLiteral("INSERT INTO FICHA_REIMPRESSAO (FRE_ID, FRE_FIC_ID, FRE_EQP_ID, FRE_DATA_HORA, FRE_ONLINE)"
                        " VALUES (1, 100, 1, '2026-06-01 21:00:00.000', 0)"));

    EXPECT_EQ(Sincronizar(journal.host()), TSincronizacaoResult::Succeeded);

    // Neither the setup dialog nor the equipment check in web mode.
    EXPECT_EQ(journal.events, (QStringList{"busy", "refresh", "idle", "ok"}));
    EXPECT_EQ(paths(), (QStringList{"GET " + EventosPath, "POST /rest/equipamento/caixas/add", "POST /rest/ficha-venda/add",
                                    "POST /rest/ficha-reimpressao"}));
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("Informações sincronizadas com sucesso! ")});
    EXPECT_EQ(messages.messages().at(0).Severity, svInfo);
}

TEST_F(SincronizacaoTest, TheFirstErrorEndsTheStepsAndIsShownAfterTheWindowsWereRefreshed)
{
    serveCatalogue();
    addClosedCaixaWithSales(2);
    // The register upload answers 500 "sem banco", which the message below carries as its error
    // text.
    service.failCaixas({false, FakeReply::json(500, "sem banco")});

    EXPECT_EQ(Sincronizar(journal.host()), TSincronizacaoResult::Failed);

    // Even on failure the windows are refreshed and the state is shown as pending.
    EXPECT_EQ(journal.events, (QStringList{"busy", "refresh", "idle", "pending"}));
    // The sale and reprint uploads are never attempted once the register upload has failed.
    EXPECT_EQ(paths(), (QStringList{"GET " + EventosPath, "POST /rest/equipamento/caixas/add"}));
    ASSERT_EQ(messages.messages().size(), 1);
    EXPECT_EQ(messages.messages().at(0).Text,
              QStringLiteral("ATENÇÃO! Ocorreu um erro ao sincronizar as informações! Erro interno do servidor web! Erro: sem banco"));
    EXPECT_EQ(messages.messages().at(0).Severity, svError);
    // The download before the error stays.
    EXPECT_EQ(count(QStringLiteral("FICHA"), QStringLiteral("FIC_EXCLUIDO = 0")), 2);
}

// Without a network the download fails and is reported, the catalogue kept.
TEST_F(SincronizacaoTest, WithoutTheServiceTheCatalogueStaysAndTheRunFails)
{
    TWebConfig closed = web.config();
    // A loopback port with nothing listening, so the very first request cannot connect.
    closed.Port = closedLoopbackPort();
    CurrentWebConfig unreachable(closed);

    // An empty host: the run has no callbacks to call.
    EXPECT_EQ(Sincronizar({}), TSincronizacaoResult::Failed);
    ASSERT_EQ(messages.texts().size(), 1);
    EXPECT_TRUE(messages.texts().at(0).startsWith(QStringLiteral("ATENÇÃO! Ocorreu um erro ao sincronizar as informações! ")));
    EXPECT_EQ(count(QStringLiteral("EVENTO"), QStringLiteral("EVE_EXCLUIDO = 'N'")), 1);
}

TEST_F(SincronizacaoTest, TheWindowsAreRefreshedAsTheyAreOpen)
{
    const struct {
        const char *name;
        bool selecaoOpen;
        bool currentWithdrawn;
        QStringList calls;
    } cases[] = {
        {"event selection open", true, true, {"load", "fichas"}},
        {"current event still there", false, false, {"fichas"}},
        {"current event withdrawn", false, true, {"show", "fichas"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with the events not withdrawn and event 10 selected, then withdraws
        // them if the case requires it.
        exec(QStringLiteral("UPDATE EVENTO SET EVE_EXCLUIDO = 'N'"));
        TicketEventoSelect(10);
        if (c.currentWithdrawn)
            exec(QStringLiteral("UPDATE EVENTO SET EVE_EXCLUIDO = 'S'"));
        QStringList calls;
        TSyncWindows windows;
        // The mock reports whether the event selection window is open. When it is closed, the
        // expected calls show the selection being shown only if the current event was withdrawn.
        windows.LoadEventosAbertos = [&] {
            if (c.selecaoOpen)
                calls << QStringLiteral("load");
            return c.selecaoOpen;
        };
        windows.ShowEventoSelecao = [&] { calls << QStringLiteral("show"); };
        windows.RefreshFichas = [&] { calls << QStringLiteral("fichas"); };
        RefreshSyncWindows(windows);
        EXPECT_EQ(calls, c.calls);
    }
}

// Pending at start for each thing still to do, synchronised only with nothing left.
TEST_F(SincronizacaoTest, TheStateAtStartIsPendingForEachCount)
{
    const struct {
        const char *name;
        const char *sql;
        bool synchronized;
    } cases[] = {
        {"nothing to send", "SELECT 1", true},
        {"only withdrawn fichas", "UPDATE FICHA SET FIC_EXCLUIDO = 1", false},
        {"an open register", "INSERT INTO EQUIPAMENTO_CAIXA (EQC_ID, EQC_EQP_ID, EQC_EVE_ID, EQC_DTHR_ABERTURA, EQC_ONLINE)"
                             " VALUES (9, 1, 10, '2026-06-01 08:00:00.000', 0)", false},
        {"a sale not sent", "UPDATE FICHA_VENDA SET FVE_ONLINE = 0 WHERE FVE_ID = 1", false},
        {"a reprint not sent", "INSERT INTO FICHA_REIMPRESSAO (FRE_ID, FRE_FIC_ID, FRE_EQP_ID, FRE_DATA_HORA, FRE_ONLINE)"
                               " VALUES (1, 100, 1, '2026-06-01 21:00:00.000', 0)", false},
    };
    // One closed register with one sale. Each case first marks everything as sent, then applies
    // its own SQL.
    addClosedCaixaWithSales(1);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        exec(QStringLiteral("UPDATE EQUIPAMENTO_CAIXA SET EQC_ONLINE = 1"));
        exec(QStringLiteral("UPDATE FICHA_VENDA SET FVE_ONLINE = 1"));
        exec(QStringLiteral("UPDATE FICHA SET FIC_EXCLUIDO = 0"));
        exec(QStringLiteral("DELETE FROM FICHA_REIMPRESSAO"));
        exec(QString::fromUtf8(c.sql));
        EXPECT_EQ(WorkOutSynchronized(), c.synchronized);
        // Removes the open register that the third case inserted, so it does not make later cases
        // pending.
        exec(QStringLiteral("DELETE FROM EQUIPAMENTO_CAIXA WHERE EQC_ID = 9"));
    }
}

} // namespace
} // namespace quil::test
