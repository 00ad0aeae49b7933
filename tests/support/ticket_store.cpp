/*
 * Builds each TicketStoreTest fixture on a new database file in the test's temporary terminal
 * folder. The constructor creates the base tables through a short-lived installing connection,
 * then opens the shared ticket connection so its upgrade runs, and the destructor closes that
 * connection again. Every add* helper writes rows with plain positional SQL through exec() and
 * db(), filling columns a test does not care about with fixed values. Money comes in as text with
 * a dot separator and is parsed into Currency before binding.
 */
#include "support/ticket_store.h"

#include "ticket/store/sqlite_backend.h"
#include "ticket/store/ticket_database.h"
#include "ticket/store/ticket_schema.h"

#include <iterator>

namespace quil::test {

namespace {
// Millisecond text timestamps with zero-padded fixed-width fields, so comparing the text orders
// them the same as comparing the times.
QString stamp(const QDateTime &t)
{
    return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}
// An absent optional is bound as SQL NULL, not as an empty string.
SqlValue orNull(const std::optional<QString> &v)
{
    return v ? SqlValue(*v) : SqlValue();
}
} // namespace

TicketStoreTest::TicketStoreTest()
{
    {
        // The installing connection ends with this block, before TicketConnection() opens the same
        // file; Create mode makes the file.
        SqlConnection install(std::make_unique<SqliteBackend>(terminal.file(QStringLiteral("QuilTicket.db")),
                                                              TicketDatabaseKey(), SqliteBackend::Mode::Create));
        CreateTicketBaseTables(install);
    }
    // Called only for its effect: the first call opens the file and applies the upgrades, so
    // seeded rows meet the upgraded schema.
    TicketConnection(); // opens and upgrades
}

TicketStoreTest::~TicketStoreTest()
{
    // Closes the shared connection so the next test opens its own folder's database and not this
    // one.
    CloseTicketConnection();
}

SqlConnection &TicketStoreTest::db()
{
    // The same connection the code under test uses, so seeded rows are visible to it without any
    // copy step.
    return TicketConnection();
}

void TicketStoreTest::exec(const QString &sql, const SqlParams &params)
{
    db().execute(sql, params);
}

qint64 TicketStoreTest::count(const QString &table, const QString &where, const SqlParams &params)
{
    // Only params are bound; table and where become SQL text, and the default "1 = 1" counts every
    // row.
    return db().asInteger(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2").arg(table, where), params);
}

void TicketStoreTest::addCategoria(qint64 id, const QString &descricao)
{
    exec(QStringLiteral("INSERT INTO CATEGORIA (CAT_ID, CAT_DESCRICAO) VALUES (?, ?)"), {id, descricao});
}

void TicketStoreTest::addOrganizador(qint64 id, const QString &nome, const std::optional<QString> &cabecalho)
{
    exec(QStringLiteral("INSERT INTO ORGANIZADOR (ORG_ID, ORG_NOME, ORG_CABECALHO) VALUES (?, ?, ?)"),
         {id, nome, orNull(cabecalho)});
}

void TicketStoreTest::addEvento(qint64 id, const QString &nome, qint64 orgId, const QString &situacao,
                                const QString &excluido, qint64 catId)
{
    // A zero category or organiser id is stored as NULL, so the default event has neither; the
    // start date is today in ISO form and the place fields are fixed.
    exec(QStringLiteral("INSERT INTO EVENTO (EVE_ID, EVE_CAT_ID, EVE_ORG_ID, EVE_NOME, EVE_DT_INICIO, EVE_LOCAL,"
                        " EVE_CIDADE, EVE_UF, EVE_SITUACAO, EVE_EXCLUIDO) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
         {id, catId ? SqlValue(catId) : SqlValue(), orgId ? SqlValue(orgId) : SqlValue(), nome,
          QDate::currentDate().toString(Qt::ISODate), QStringLiteral("Parque"), QStringLiteral("Campinas"),
          QStringLiteral("SP"), situacao, excluido});
}

void TicketStoreTest::addFicha(qint64 id, qint64 eventoId, int numero, const QString &descricao,
                               const QString &valor, int excluido)
{
    // The parse result is dereferenced unchecked, so valor must be written like "7.50" with a dot.
    exec(QStringLiteral("INSERT INTO FICHA (FIC_ID, FIC_EVE_ID, FIC_NUMERO, FIC_DESCRICAO, FIC_VALOR, FIC_EXCLUIDO)"
                        " VALUES (?, ?, ?, ?, ?, ?)"),
         {id, eventoId, numero, descricao, *Currency::parse(valor, QLatin1Char('.')), excluido});
}

void TicketStoreTest::addFestaDoPeao(int fichas, const std::optional<QString> &cabecalho)
{
    // Row i becomes ficha id 10 + i with number i + 1, e.g. fichas = 2 adds Cerveja (10, nº 1) and
    // Água (11, nº 2).
    static const struct {
        const char *descricao;
        const char *valor;
    } catalogue[] = {{"Cerveja", "7.50"}, {"Água", "4.00"}, {"Cortesia", "0"}, {"Combo", "20.00"}};
    addOrganizador(1, QStringLiteral("Organizadora"), cabecalho);
    addEvento(3, QStringLiteral("Festa do Peão"), 1);
    // A count above the four catalogue entries stops at four; zero or less adds only the organiser
    // and the event.
    for (int i = 0; i < fichas && i < int(std::size(catalogue)); ++i)
        addFicha(10 + i, 3, i + 1, QString::fromUtf8(catalogue[i].descricao), QString::fromLatin1(catalogue[i].valor));
}

void TicketStoreTest::addVia(qint64 id, qint64 fichaId, qint64 numero, const std::optional<QString> &descricao,
                             const std::optional<QString> &valor)
{
    // A default SqlValue is NULL, so a via without valor stores NULL and one with valor stores the
    // parsed amount.
    SqlValue v;
    if (valor)
        v = *Currency::parse(*valor, QLatin1Char('.'));
    exec(QStringLiteral("INSERT INTO FICHA_VIA (FIV_ID, FIV_FIC_ID, FIV_NUMERO, FIV_DESCRICAO, FIV_VALOR)"
                        " VALUES (?, ?, ?, ?, ?)"),
         {id, fichaId, numero, orNull(descricao), v});
}

void TicketStoreTest::addEquipamento(qint64 id, const QString &apiKey, int cortesia, const QString &situacao)
{
    // Each equipment is stored as not deleted and named after its id, e.g. id 1 becomes "Caixa 1".
    exec(QStringLiteral("INSERT INTO EQUIPAMENTO (EQP_ID, EQP_NOME, EQP_CORTESIA, EQP_APIKEY, EQP_EXCLUIDO,"
                        " EQP_CAIXA_SITUACAO) VALUES (?, ?, ?, ?, 0, ?)"),
         {id, QStringLiteral("Caixa %1").arg(id), cortesia, apiKey, situacao});
}

void TicketStoreTest::addCaixa(qint64 id, qint64 eqpId, qint64 eveId, const QDateTime &fechamento, int online)
{
    // The opening time is always now; an invalid fechamento leaves the closing NULL, which marks
    // the register as open.
    exec(QStringLiteral("INSERT INTO EQUIPAMENTO_CAIXA (EQC_ID, EQC_EQP_ID, EQC_EVE_ID, EQC_DTHR_ABERTURA,"
                        " EQC_DTHR_FECHAMENTO, EQC_ONLINE) VALUES (?, ?, ?, ?, ?, ?)"),
         {id, eqpId, eveId, stamp(QDateTime::currentDateTime()),
          fechamento.isValid() ? SqlValue(stamp(fechamento)) : SqlValue(), online});
}

void TicketStoreTest::addVenda(qint64 id, qint64 fichaId, qint64 caixaId, const QString &valor,
                               const QDateTime &dthr, int impressa, int online, qint64 eqpId)
{
    // The EAN comes from the sale id, e.g. id 7 gives "EAN7", so every seeded sale has its own
    // code.
    exec(QStringLiteral("INSERT INTO FICHA_VENDA (FVE_ID, FVE_FIC_ID, FVE_VALOR, FVE_DTHR, FVE_EAN, FVE_ONLINE,"
                        " FVE_IMPRESSA, FVE_EQP_ID, FVE_EQC_ID) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
         {id, fichaId, *Currency::parse(valor, QLatin1Char('.')), stamp(dthr), QStringLiteral("EAN%1").arg(id),
          online, impressa, eqpId, caixaId});
}

void TicketStoreTest::addCaixaItem(qint64 id, qint64 caixaId, int tipo, const QString &valor, const QDateTime &dataHora,
                                   int online)
{
    // The description follows the type: 1 gives "Abertura", and any other value gives "Retirada".
    exec(QStringLiteral("INSERT INTO EQUIPAMENTO_CAIXA_ITEM (ECI_ID, ECI_EQC_ID, ECI_TIPO, ECI_DATAHORA, ECI_VALOR, ECI_DESCRICAO,"
                        " ECI_ONLINE) VALUES (?, ?, ?, ?, ?, ?, ?)"),
         {id, caixaId, tipo, stamp(dataHora),
          *Currency::parse(valor, QLatin1Char('.')), tipo == 1 ? QStringLiteral("Abertura") : QStringLiteral("Retirada"), online});
}

} // namespace quil::test
