#include "sync_fixture.h"

#include "base/record_set.h"
#include "shell/ticket_config.h"
#include "web/json_mapping.h"

#include <QDateTime>

namespace quil::test {

namespace {

QString saleKey(const TFichaVendaDTO &r)
{
    return r.ean;
}

QString caixaKey(const TEquipamentoCaixaDTO &r)
{
    return QString::number(r.equipamentoId) + u'|' + r.dtHrAbertura;
}

QString reimpressaoKey(const TFichaReimpressaoDTO &r)
{
    return QString::number(r.fichaId) + u'|' + r.dataHora;
}

} // namespace

StoringWebService::StoringWebService(FakeWebService &web)
{
    web.answer(QStringLiteral("POST"), QStringLiteral("/rest/ficha-venda/add"),
               [this](const FakeRequest &r) { return receive<TFichaVendaDTO>(m_sales, r, saleKey); });
    web.answer(QStringLiteral("POST"), QStringLiteral("/rest/equipamento/caixas/add"),
               [this](const FakeRequest &r) { return receive<TEquipamentoCaixaDTO>(m_caixas, r, caixaKey); });
    web.answer(QStringLiteral("POST"), QStringLiteral("/rest/ficha-reimpressao"),
               [this](const FakeRequest &r) { return receive<TFichaReimpressaoDTO>(m_reimpressoes, r, reimpressaoKey); });
}

template <class Record>
FakeReply StoringWebService::receive(Kind &kind, const FakeRequest &request, QString (*keyOf)(const Record &))
{
    const std::vector<Record> records =
        json::readList<Record>(std::string_view(request.body.constData(), size_t(request.body.size())));
    std::lock_guard lock(m_mutex);
    ++kind.requests;
    std::optional<Fault> fault;
    if (kind.fault && kind.faults > 0) {
        fault = kind.fault;
        if (--kind.faults == 0)
            kind.fault.reset();
    }
    bool heldAlready = false;
    if (!fault || fault->stores) {
        for (const Record &record : records) {
            const QString key = keyOf(record);
            if (kind.held.contains(key)) {
                heldAlready = true;
                continue;
            }
            kind.held.insert(key);
            ++kind.stored;
        }
    }
    if (fault)
        return fault->reply;
    return FakeReply::json(heldAlready ? 409 : 200);
}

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

QSet<QString> StoringWebService::reimpressoes() const
{
    std::lock_guard lock(m_mutex);
    return m_reimpressoes.held;
}

const QString WebSyncTest::Key = QStringLiteral("0123456789abcdef0123456789abcdef");
const QString WebSyncTest::EventosPath = QStringLiteral("/rest/eventos/equipamento/") + WebSyncTest::Key;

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

qint64 WebSyncTest::addClosedCaixaWithSales(int n)
{
    const qint64 caixa = m_nextCaixa++;
    const QDateTime opened = QDateTime(QDate(2026, 6, 1), QTime(8, 0)).addSecs(caixa * 60);
    Transaction tx(db());
    addCaixa(caixa, 1, 10, opened.addSecs(30));
    exec(QStringLiteral("UPDATE EQUIPAMENTO_CAIXA SET EQC_DTHR_ABERTURA = ? WHERE EQC_ID = ?"), {opened, caixa});
    for (int i = 0; i < n; ++i) {
        addVenda(m_nextVenda++, 100, caixa, QStringLiteral("8.5"), opened.addMSecs(i)); // FVE_EAN "EAN<id>"
    }
    tx.commit();
    return caixa;
}

QSet<QString> WebSyncTest::terminalSales(bool onlineOnly)
{
    QSet<QString> eans;
    RowIterator rows = db().asIterator(QStringLiteral("SELECT FVE_EAN FROM FICHA_VENDA WHERE FVE_ONLINE >= ?"),
                                       {onlineOnly ? 1 : 0});
    while (rows.hasNext())
        eans.insert(rows.field(QStringLiteral("FVE_EAN")).asString());
    return eans;
}

void WebSyncTest::serveCatalogue()
{
    web.on(QStringLiteral("GET"), EventosPath,
           FakeReply::json(200, "[" + eventoJson(10, QStringLiteral("01/06/2026"),
                                                 R"([{"id": 100, "numero": 1, "descricao": "Cerveja", "vlr": 8.5, "img": "", "vias": []},
                                                     {"id": 101, "numero": 2, "descricao": "Refrigerante", "vlr": 5, "img": "", "vias": []}])")
                                    + "]"));
}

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

} // namespace quil::test
