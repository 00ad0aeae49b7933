#pragma once

#include "support/fake_web_service.h"
#include "support/recording_appender.h"
#include "support/ticket_store.h"
#include "web/dto.h"

#include <QSet>
#include <mutex>

namespace quil::test {

// A web service that keeps what the terminal sends, as the real one does: a record it
// holds already is not stored again and makes the reply 409. A fault may be set for the
// next requests of one kind; it says whether the records were stored before the reply
// failed.
class StoringWebService {
public:
    struct Fault {
        bool stores = true;    // the records are stored before the reply below
        FakeReply reply;       // what the terminal gets instead of the normal reply
    };

    explicit StoringWebService(FakeWebService &web);

    // The next `times` requests that send sales / registers / reprints get this fault.
    void failSales(Fault fault, int times = 1);
    void failCaixas(Fault fault, int times = 1);

    // Bodies larger than `bytes` are answered 413 with the HTML page of a proxy before the
    // service, which never sees them.
    void limitBody(qsizetype bytes);
    // A request carrying any of these records (keys as held below) is refused whole with
    // `status`, as the real service refuses, naming the first of them: in JSON
    // ({"mensagem": ...}) for 422, in plain text otherwise.
    void refuse(QSet<QString> keys, int status);

    // Held records: sales by FVE_EAN, registers by "equipamentoId|opening time", reprints by
    // "fichaId|time".
    QSet<QString> sales() const;
    // Each sales / reprints request: how many records it carried and the status answered.
    QList<std::pair<int, int>> salesReplies() const;
    QList<std::pair<int, int>> reimpressoesReplies() const;
    int salesStored() const;  // stored rows, duplicates included (none should be)
    int salesRequests() const;
    QSet<QString> caixas() const;
    QSet<QString> reimpressoes() const;
    // Held register items, by "equipamentoId|opening|tipo|time|valor|descricao". An item of
    // a register the service does not hold is refused with 422, as the real service does.
    QSet<QString> caixaItens() const;
    // false: the service answers 404 to the items, as one without that resource.
    void takeCaixaItens(bool takes);

private:
    struct Kind {
        QSet<QString> held;
        int stored = 0;
        int requests = 0;
        std::optional<Fault> fault;
        int faults = 0;
        QList<std::pair<int, int>> replies;
    };
    template <class Record>
    FakeReply receive(Kind &kind, const FakeRequest &request, QString (*keyOf)(const Record &));

    mutable std::mutex m_mutex;
    Kind m_sales;
    Kind m_caixas;
    Kind m_reimpressoes;
    Kind m_caixaItens;
    bool m_takesCaixaItens = true;
    qsizetype m_bodyLimit = 0;
    QSet<QString> m_refused;
    int m_refusal = 0;
};

// A terminal in web mode (equipment 1 with its key, register closed) with a catalogue of
// event 10 and its fichas 100 and 101, talking to a fake web service; messages recorded.
class WebSyncTest : public TicketStoreTest {
protected:
    static const QString Key;
    static const QString EventosPath;

    WebSyncTest();
    ~WebSyncTest() override;

    // `n` closed, offline registers' sales: each call opens and closes a register of
    // event 10 holding `n` sales of ficha 100; returns the register id.
    qint64 addClosedCaixaWithSales(int n);
    // The FVE_EAN of every sale, and of those marked online.
    QSet<QString> terminalSales(bool onlineOnly = false);
    // The event list answered with event 10 and its two fichas, gzip-compressed if asked.
    void serveCatalogue(bool gzipped = false);

    FakeWebService web;
    CurrentWebConfig current{web.config()};
    RecordingAppender messages;
    qint64 m_nextCaixa = 1;
    qint64 m_nextVenda = 1;
};

// A terminal in server mode (equipment 1 with key "KEY-1", register closed, no catalogue
// yet) whose QuilServer.properties names a fresh, upgraded server database in its folder, opened
// with the embedded engine; the server holds equipment 1, the open event 10 and its fichas
// 100 (with vias 1001 and 1002) and 101. The test reaches the server database through a
// connection of its own.
class ServerSyncTest : public TicketStoreTest {
protected:
    ServerSyncTest();
    ~ServerSyncTest() override;

    SqlConnection &server();
    void serverEvento(qint64 id, const QString &situacao = QStringLiteral("Aberto"), int excluido = 0,
                      const QDate &dtInicio = QDate(2026, 6, 1));
    void serverFicha(qint64 id, qint64 eventoId, const QString &descricao);
    // A closed, offline register of event 10 on the terminal with `n` sales of the ficha;
    // returns its id.
    qint64 addClosedCaixaWithSales(int n, qint64 fichaId = 100);
    // Sales on the server: rows, distinct barcode values, and those of the terminal
    // missing there.
    qint64 serverSales();
    qint64 serverDistinctSales();
    QStringList missingOnServer();
    // The test's own connection to the server database is closed; the next server() opens
    // the database QuilServer.properties names then.
    void closeServer() { m_server.reset(); }

    RecordingAppender messages;

private:
    std::unique_ptr<SqlConnection> m_server;
    qint64 m_nextCaixa = 1;
    qint64 m_nextVenda = 1;
};

// JSON of one event with its fichas, as the service lists it.
QByteArray eventoJson(qint64 id, const QString &dtInicio = QStringLiteral("01/06/2026"), const QByteArray &fichas = "[]",
                      const QByteArray &organizador = "null");

} // namespace quil::test
