/*
 * Builds the fakes and fixtures the synchronisation tests share. StoringWebService registers
 * handlers on a FakeWebService for four POST routes. Each handler parses the JSON list in the body
 * and passes it, with a key function, to one template receive. Receive applies the size limit, the
 * refusal list and any pending fault before storing keys in the per-route Kind. All of this runs
 * under one mutex, which the getters also take. WebSyncTest seeds a terminal store for web mode,
 * and ServerSyncTest copies and seeds a server database; each offers helpers that add closed
 * registers with sales and read back what was stored.
 */
#include "sync_fixture.h"

#include "base/record_set.h"
#include "server/firebird_backend.h"
#include "server/server_config.h"
#include "server/server_database.h"
#include "server/server_fixture.h"
#include "shell/ticket_config.h"
#include "web/json_mapping.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace quil::test {

namespace {

// A sale is identified by its barcode alone, so two records with the same EAN count as one.
QString saleKey(const TFichaVendaDTO &r)
{
    return r.ean;
}

// Key of a register: equipment id and opening time, e.g. "1|<opening text>". The item handler
// builds the same string from each item to find the register it belongs to, so the two forms must
// stay alike.
QString caixaKey(const TEquipamentoCaixaDTO &r)
{
    return QString::number(r.equipamentoId) + u'|' + r.dtHrAbertura;
}

// A reprint is identified by its ficha and its time; the same ficha reprinted at another time is a
// separate record.
QString reimpressaoKey(const TFichaReimpressaoDTO &r)
{
    return QString::number(r.fichaId) + u'|' + r.dataHora;
}

// An item's key joins all six fields, with the value fixed at two decimals. Two items that differ
// only in value or text are held separately, while an identical one resent counts as held already.
QString caixaItemKey(const TEquipamentoCaixaItemDTO &r)
{
    return QStringList{QString::number(r.equipamentoId), r.dtHrAbertura, QString::number(r.tipo), r.dataHora,
                       r.valor.toPlainString(2), r.descricao}
        .join(u'|');
}

} // namespace

StoringWebService::StoringWebService(FakeWebService &web)
{
    // The handlers capture this, so the object must outlive every request made through web.
    web.answer(QStringLiteral("POST"), QStringLiteral("/rest/ficha-venda/add"),
               [this](const FakeRequest &r) { return receive<TFichaVendaDTO>(m_sales, r, saleKey); });
    web.answer(QStringLiteral("POST"), QStringLiteral("/rest/equipamento/caixas/add"),
               [this](const FakeRequest &r) { return receive<TEquipamentoCaixaDTO>(m_caixas, r, caixaKey); });
    web.answer(QStringLiteral("POST"), QStringLiteral("/rest/ficha-reimpressao"),
               [this](const FakeRequest &r) { return receive<TFichaReimpressaoDTO>(m_reimpressoes, r, reimpressaoKey); });
    // Items are checked against the held registers before they reach receive. The first item whose
    // register is not held makes the whole request fail with 422, recorded as 0 records. Nothing
    // of that request is stored or counted in requests.
    web.answer(QStringLiteral("POST"), QStringLiteral("/rest/equipamento/caixas/itens/add"), [this](const FakeRequest &r) {
        {
            std::lock_guard lock(m_mutex);
            // With takeCaixaItens(false) every item request gets 404 and leaves no entry in
            // replies.
            if (!m_takesCaixaItens)
                return FakeReply::json(404);
            for (const TEquipamentoCaixaItemDTO &item :
                 json::readList<TEquipamentoCaixaItemDTO>(std::string_view(r.body.constData(), size_t(r.body.size())))) {
                const QString caixa = QString::number(item.equipamentoId) + u'|' + item.dtHrAbertura;
                if (!m_caixas.held.contains(caixa)) {
                    m_caixaItens.replies.append({0, 422});
                    return FakeReply::json(422, QJsonDocument(QJsonObject{{"mensagem", QStringLiteral("caixa %1 desconhecido").arg(caixa)}})
                                                    .toJson());
                }
            }
        }
        // The body is parsed again inside receive; the check above only decided whether to let it
        // through.
        return receive<TEquipamentoCaixaItemDTO>(m_caixaItens, r, caixaItemKey);
    });
}

// Handles one request of a kind. The body is parsed before the lock is taken. Checks then run in a
// fixed order, each able to end the request: the size limit, then the refusal list, then a pending
// fault, and only after these are keys stored. Every path appends (records in the body, status) to
// kind.replies, and the request counter rises even for 413 and refused bodies.
template <class Record>
FakeReply StoringWebService::receive(Kind &kind, const FakeRequest &request, QString (*keyOf)(const Record &))
{
    const std::vector<Record> records =
        json::readList<Record>(std::string_view(request.body.constData(), size_t(request.body.size())));
    std::lock_guard lock(m_mutex);
    ++kind.requests;
    const auto answered = [&](FakeReply reply) {
        kind.replies.append({int(records.size()), reply.status});
        return reply;
    };
    // A limit of 0, the default, turns the check off. Example: with limitBody(1000) a 1001-byte
    // body gets this HTML 413, stores nothing and consumes no fault.
    if (m_bodyLimit > 0 && request.body.size() > m_bodyLimit)
        return answered(FakeReply::json(413, "<html><head><title>413 Request Entity Too Large</title></head><body>"
                                             "<h1>413 Request Entity Too Large</h1><hr>proxy</body></html>")
                            .withContentType("text/html"));
    // One refused key refuses the whole batch, before any record is stored and before a pending
    // fault is used.
    for (const Record &record : records) {
        if (const QString key = keyOf(record); m_refused.contains(key)) {
            const QString reason = QStringLiteral("o registro %1 não é aceito").arg(key);
            // For 422 the reason goes in a JSON object under "mensagem"; any other status sends it
            // as plain text.
            return answered(m_refusal == 422 ? FakeReply::json(422, QJsonDocument(QJsonObject{{"mensagem", reason}}).toJson())
                                             : FakeReply::json(m_refusal, reason.toUtf8()).withContentType("text/plain"));
        }
    }
    std::optional<Fault> fault;
    // A fault counts down once for each request that reaches this point. Example: failSales(f, 2)
    // makes the next two such requests get f.reply. The second one drops the fault, and the third
    // is answered normally.
    if (kind.fault && kind.faults > 0) {
        fault = kind.fault;
        if (--kind.faults == 0)
            kind.fault.reset();
    }
    bool heldAlready = false;
    // A fault with stores set still keeps the records, so the terminal sees a failure for data the
    // service holds; with stores unset nothing is kept.
    if (!fault || fault->stores) {
        for (const Record &record : records) {
            const QString key = keyOf(record);
            // A key held already, from an earlier request or earlier in this same body, is skipped
            // and not counted in stored, while the rest of the batch is still stored. Example:
            // sending EAN1 and EAN2 with EAN1 held stores EAN2 and answers 409.
            if (kind.held.contains(key)) {
                heldAlready = true;
                continue;
            }
            kind.held.insert(key);
            ++kind.stored;
        }
    }
    // A fault's reply takes precedence over the 409/200 choice, even when some records were held
    // already.
    if (fault)
        return answered(fault->reply);
    return answered(FakeReply::json(heldAlready ? 409 : 200));
}

// Takes effect from the next request on; 0 removes the limit.
void StoringWebService::limitBody(qsizetype bytes)
{
    std::lock_guard lock(m_mutex);
    m_bodyLimit = bytes;
}

// Replaces the previous set and status, and one status applies to every key. An empty set refuses
// nothing.
void StoringWebService::refuse(QSet<QString> keys, int status)
{
    std::lock_guard lock(m_mutex);
    m_refused = std::move(keys);
    m_refusal = status;
}

QList<std::pair<int, int>> StoringWebService::salesReplies() const
{
    std::lock_guard lock(m_mutex);
    return m_sales.replies;
}

QList<std::pair<int, int>> StoringWebService::reimpressoesReplies() const
{
    std::lock_guard lock(m_mutex);
    return m_reimpressoes.replies;
}

// Replaces any sales fault still pending, with a fresh count.
void StoringWebService::failSales(Fault fault, int times)
{
    std::lock_guard lock(m_mutex);
    m_sales.fault = std::move(fault);
    m_sales.faults = times;
}

void StoringWebService::failCaixas(Fault fault, int times)
{
    std::lock_guard lock(m_mutex);
    m_caixas.fault = std::move(fault);
    m_caixas.faults = times;
}

QSet<QString> StoringWebService::sales() const
{
    std::lock_guard lock(m_mutex);
    return m_sales.held;
}

// Raised only where receive first inserts a key into held.
int StoringWebService::salesStored() const
{
    std::lock_guard lock(m_mutex);
    return m_sales.stored;
}

int StoringWebService::salesRequests() const
{
    std::lock_guard lock(m_mutex);
    return m_sales.requests;
}

QSet<QString> StoringWebService::caixas() const
{
    std::lock_guard lock(m_mutex);
    return m_caixas.held;
}

QSet<QString> StoringWebService::caixaItens() const
{
    std::lock_guard lock(m_mutex);
    return m_caixaItens.held;
}

// Read when each item request arrives, so a test can switch it between requests.
void StoringWebService::takeCaixaItens(bool takes)
{
    std::lock_guard lock(m_mutex);
    m_takesCaixaItens = takes;
}

QSet<QString> StoringWebService::reimpressoes() const
{
    std::lock_guard lock(m_mutex);
    return m_reimpressoes.held;
}

const QString WebSyncTest::Key = QStringLiteral("0123456789abcdef0123456789abcdef");
// The event list is served at a path ending in the equipment key, the same key given to equipment
// 1 below.
const QString WebSyncTest::EventosPath = QStringLiteral("/rest/eventos/equipamento/") + WebSyncTest::Key;

// Writes a web-mode configuration and resets the loaded one before seeding the terminal. The two
// fichas match those serveCatalogue returns by id, event, number and value.
WebSyncTest::WebSyncTest()
{
    terminal.write(QStringLiteral("QuilTicket.properties"), "Ticket.Printer=Termica\r\nTicket.Conexao= web \r\n");
    ResetTicketConfig();
    addEquipamento(1, Key, 0, QStringLiteral("Fechado"));
    addOrganizador(5);
    addEvento(10, QStringLiteral("Festa"), 5);
    addFicha(100, 10, 1, QStringLiteral("Cerveja"), QStringLiteral("8.5"));
    addFicha(101, 10, 2, QStringLiteral("Refrigerante"), QStringLiteral("5"));
}

WebSyncTest::~WebSyncTest()
{
    ResetTicketConfig();
}

// Opens one register per call, with ids 1, 2, and so on. The opening time moves one minute per id,
// so each register gets its own "equipment|opening" key. Sales take consecutive ids across calls,
// with times one millisecond apart from the opening. Example: the third call uses register 3,
// opening 180 s after the base time, with sales at +0 ms, +1 ms and so on. All rows go in one
// transaction committed at the end.
qint64 WebSyncTest::addClosedCaixaWithSales(int n)
{
    const qint64 caixa = m_nextCaixa++;
    const QDateTime opened = QDateTime(QDate(2026, 6, 1), QTime(8, 0)).addSecs(caixa * 60);
    Transaction tx(db());
    addCaixa(caixa, 1, 10, opened.addSecs(30));
    // Overwrites the opening time that addCaixa set with opened, which the sales' times are based
    // on.
    exec(QStringLiteral("UPDATE EQUIPAMENTO_CAIXA SET EQC_DTHR_ABERTURA = ? WHERE EQC_ID = ?"), {opened, caixa});
    for (int i = 0; i < n; ++i) {
        addVenda(m_nextVenda++, 100, caixa, QStringLiteral("8.5"), opened.addMSecs(i)); // FVE_EAN "EAN<id>"
    }
    tx.commit();
    return caixa;
}

// Binding 0 takes every sale whose FVE_ONLINE is at least 0; binding 1 takes only those at 1 or
// above.
QSet<QString> WebSyncTest::terminalSales(bool onlineOnly)
{
    QSet<QString> eans;
    RowIterator rows = db().asIterator(QStringLiteral("SELECT FVE_EAN FROM FICHA_VENDA WHERE FVE_ONLINE >= ?"),
                                       {onlineOnly ? 1 : 0});
    while (rows.hasNext())
        eans.insert(rows.field(QStringLiteral("FVE_EAN")).asString());
    return eans;
}

void WebSyncTest::serveCatalogue(bool gzipped)
{
    // The body is a JSON array holding one event built by eventoJson, with fichas 100 and 101 as
    // the terminal has them.
    const FakeReply reply =
        FakeReply::json(200, "[" + eventoJson(10, QStringLiteral("01/06/2026"),
                                              R"([{"id": 100, "numero": 1, "descricao": "Cerveja", "vlr": 8.5, "img": "", "vias": []},
                                                  {"id": 101, "numero": 2, "descricao": "Refrigerante", "vlr": 5, "img": "", "vias": []}])")
                                 + "]");
    web.on(QStringLiteral("GET"), EventosPath, gzipped ? reply.gzipped() : reply);
}

// Fills a fixed event template. The first arg replaces every %1, in both the id and the name. Then
// organizador, dtInicio and fichas fill %2 to %4, with organizador and fichas going in as raw JSON
// text, so they must be valid JSON. Example: eventoJson(10) gives id 10, name "Evento 10",
// organizador null and "fichas": [].
QByteArray eventoJson(qint64 id, const QString &dtInicio, const QByteArray &fichas, const QByteArray &organizador)
{
    return QStringLiteral(R"({"id": %1, "categoria": null, "organizador": %2, "nome": "Evento %1", "descricao": "",)"
                          R"( "dtInicio": "%3", "dtFim": "", "hrInicio": "18:00:00", "hrFim": "", "local": "Parque",)"
                          R"( "cep": "", "endereco": "", "bairro": "", "complemento": "", "cidade": "Goiânia", "endnro": "",)"
                          R"( "uf": "GO", "situacao": "Aberto", "mapa": "", "ingressos": [], "fichas": %4, "camarotes": []})")
        .arg(id)
        .arg(QString::fromUtf8(organizador), dtInicio, QString::fromUtf8(fichas))
        .toUtf8();
}

ServerSyncTest::ServerSyncTest()
{
    const QString database = terminal.file(QStringLiteral("SERVER.FDB"));
    if (!QFile::copy(ServerDatabaseTemplate(), database))
        throw std::runtime_error("the server database template could not be copied");
    terminal.write(QStringLiteral("QuilServer.properties"), ("Server.Database=" + database + "\r\n").toUtf8());
    terminal.write(QStringLiteral("QuilTicket.properties"), "Ticket.Printer=Termica\r\nTicket.Conexao=Servidor\r\n");
    ResetTicketConfig();
    TServerConfig::SetInstance(std::nullopt);
    CloseServerConnection();
    addEquipamento(1, QStringLiteral("KEY-1"), 0, QStringLiteral("Fechado"));
    // Upgraded, as a first synchronisation leaves it.
    ServerConnection();
    CloseServerConnection();

    serverEvento(10);
    serverFicha(100, 10, QStringLiteral("Cerveja"));
    serverFicha(101, 10, QStringLiteral("Refrigerante"));
    // Ficha 100 gets two vias: 1001 as number 1 "Via 1" and 1002 as number 2 "Via 2", each worth
    // 4.00.
    for (qint64 via : {1001, 1002})
        server().execute(QStringLiteral("INSERT INTO FICHA_VIA (FIV_ID, FIV_FIC_ID, FIV_NUMERO, FIV_DESCRICAO, FIV_VALOR)"
                                        " VALUES (?, ?, ?, ?, ?)"),
                         {via, 100, via - 1000, QStringLiteral("Via %1").arg(via - 1000), Currency::fromCents(400)});
}

ServerSyncTest::~ServerSyncTest()
{
    // The test's own connection is released before the shared one is closed. The statement trace
    // and the cached server and ticket configurations are then cleared.
    m_server.reset();
    CloseServerConnection();
    SetServerStatementTrace({});
    TServerConfig::SetInstance(std::nullopt);
    ResetTicketConfig();
}

// Opens lazily from the properties file as it stands at the first call. After closeServer() and a
// rewritten file, the next call reaches the database the file now names.
SqlConnection &ServerSyncTest::server()
{
    if (!m_server) {
        const TServerConfig config = TServerConfig::Load(terminal.file(QStringLiteral("QuilServer.properties")));
        m_server = std::make_unique<SqlConnection>(
            std::make_unique<FirebirdBackend>(config.Database, config.User, config.Password));
    }
    return *m_server;
}

// An invalid dtInicio stores a null start date; the other defaults give an open, not excluded
// event.
void ServerSyncTest::serverEvento(qint64 id, const QString &situacao, int excluido, const QDate &dtInicio)
{
    server().execute(QStringLiteral("INSERT INTO EVENTO (EVE_ID, EVE_NOME, EVE_DT_INICIO, EVE_HR_INICIO, EVE_LOCAL,"
                                    " EVE_CIDADE, EVE_UF, EVE_SITUACAO, EVE_EXCLUIDO) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                     {id, QStringLiteral("Evento %1").arg(id), dtInicio.isValid() ? SqlValue(dtInicio) : SqlValue(), QTime(18, 30), QStringLiteral("Parque"),
                      QStringLiteral("Goiânia"), QStringLiteral("GO"), situacao, excluido});
}

void ServerSyncTest::serverFicha(qint64 id, qint64 eventoId, const QString &descricao)
{
    server().execute(QStringLiteral("INSERT INTO FICHA (FIC_ID, FIC_EVE_ID, FIC_NUMERO, FIC_DESCRICAO, FIC_VALOR,"
                                    " FIC_EXCLUIDO) VALUES (?, ?, ?, ?, ?, 0)"),
                     {id, eventoId, id % 100 + 1, descricao, Currency::fromCents(850)});
}

// Works like the web fixture's helper, but the opening time has a millisecond part and the caller
// chooses the ficha.
qint64 ServerSyncTest::addClosedCaixaWithSales(int n, qint64 fichaId)
{
    const qint64 caixa = m_nextCaixa++;
    const QDateTime opened = QDateTime(QDate(2026, 6, 1), QTime(8, 0, 0, 123)).addSecs(caixa * 60);
    Transaction tx(db());
    addCaixa(caixa, 1, 10, opened.addSecs(30));
    exec(QStringLiteral("UPDATE EQUIPAMENTO_CAIXA SET EQC_DTHR_ABERTURA = ? WHERE EQC_ID = ?"), {opened, caixa});
    for (int i = 0; i < n; ++i)
        addVenda(m_nextVenda++, fichaId, caixa, QStringLiteral("8.5"), opened.addMSecs(i)); // FVE_EAN "EAN<id>"
    tx.commit();
    return caixa;
}

qint64 ServerSyncTest::serverSales()
{
    return server().asInteger(QStringLiteral("SELECT COUNT(*) FROM FICHA_VENDA"));
}

// A count lower than serverSales shows that some barcode is stored more than once.
qint64 ServerSyncTest::serverDistinctSales()
{
    return server().asInteger(QStringLiteral("SELECT COUNT(DISTINCT FVE_EAN) FROM FICHA_VENDA"));
}

// Walks the terminal's sales in id order and queries the server once per sale, keeping the
// barcodes that have no row there.
QStringList ServerSyncTest::missingOnServer()
{
    QStringList missing;
    RowIterator rows = db().asIterator(QStringLiteral("SELECT FVE_EAN FROM FICHA_VENDA ORDER BY FVE_ID"));
    while (rows.hasNext()) {
        const QString ean = rows.field(QStringLiteral("FVE_EAN")).asString();
        if (server().asInteger(QStringLiteral("SELECT COUNT(*) FROM FICHA_VENDA WHERE FVE_EAN = ?"), {ean}) == 0)
            missing << ean;
    }
    return missing;
}

} // namespace quil::test
