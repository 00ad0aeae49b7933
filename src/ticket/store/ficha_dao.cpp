/*
 * Maps FICHA, FICHA_VENDA (joined with its ficha, register and event), FICHA_REIMPRESSAO and
 * FICHA_VIA onto record sets whose insert hooks fill ids and defaults. The print, period and
 * register queries are built from shared SQL fragments, and the first two expand each sale into
 * one row per via. Filters open the record sets on unsent rows, either in full or in pages by id.
 * Find methods return separate record sets or results, and updates and counts run single
 * statements on the connection.
 */
#include "ticket/store/ficha_dao.h"

#include "base/sql_connection.h"
#include "ticket/store/ticket_database.h"

namespace quil {

namespace {

using enum FieldType;

// A via with a value of 0 or more prints it, otherwise the sale's value; a via with a
// blank description prints the ficha's. The "" is the engine's empty text.
const QString ViaValor = QStringLiteral(
    " CASE    WHEN FICHA_VIA.FIV_VALOR IS NULL THEN FICHA_VENDA.FVE_VALOR"
    "    WHEN FICHA_VIA.FIV_VALOR >= 0 THEN FICHA_VIA.FIV_VALOR    ELSE FICHA_VENDA.FVE_VALOR  END AS FVE_VALOR");
// TRIM treats a description made only of spaces like an empty one, so "   " on a via prints the
// ficha's description.
const QString ViaDescricao = QStringLiteral(
    R"( CASE    WHEN FICHA_VIA.FIV_DESCRICAO IS NULL THEN FICHA.FIC_DESCRICAO)"
    R"(    WHEN TRIM(FICHA_VIA.FIV_DESCRICAO) = "" THEN FICHA.FIC_DESCRICAO)"
    R"(    ELSE FICHA_VIA.FIV_DESCRICAO  END AS FVE_DESCRICAO_IMPRESSAO)");

// Every join here is INNER, so a sale whose ficha, event or organizer row is missing is left out;
// for example, an event with no EVE_ORG_ID contributes no sales to these queries.
const QString VendaOrganizador = QStringLiteral(
    " FROM FICHA_VENDA"
    " INNER JOIN FICHA ON (FICHA_VENDA.FVE_FIC_ID = FICHA.FIC_ID)"
    " INNER JOIN EVENTO ON (FICHA.FIC_EVE_ID = EVENTO.EVE_ID)"
    " INNER JOIN ORGANIZADOR ON (EVENTO.EVE_ORG_ID = ORGANIZADOR.ORG_ID)");
// One row per ticket: a sale without vias keeps its one row.
const QString VendaVias = VendaOrganizador + QStringLiteral(" LEFT JOIN FICHA_VIA ON (FICHA.FIC_ID = FICHA_VIA.FIV_FIC_ID)");

// The sale's own value is kept as FVE_VALOR_ORIGINAL, while the CASE result takes the name
// FVE_VALOR. For example, a sale of 8.00 on a ficha with vias valued 5.00 and -1 yields two rows,
// with FVE_VALOR 5.00 and 8.00. The event's logo is exposed as ORG_LOGO_CABECALHO.
const QString ImpressaoSelect = QStringLiteral(
    "SELECT FVE_ID, FVE_FIC_ID, FIC_NUMERO, FIC_DESCRICAO, EVE_NOME, EVE_LOCAL, EVE_CIDADE, EVE_UF, ORG_NOME,"
    " ORG_CABECALHO, EVE_LOGO_CABECALHO AS ORG_LOGO_CABECALHO, FVE_VALOR AS FVE_VALOR_ORIGINAL, FVE_DTHR, FVE_EAN,")
    + ViaValor + QLatin1Char(',') + ViaDescricao + QStringLiteral(", FIV_NUMERO, FIV_DESCRICAO") + VendaVias;

// Uses the same per-via expansion and value and description rules as the print query, with fewer
// columns, for listings by period.
const QString PeriodoSelect = QStringLiteral(
    "SELECT FVE_ID, FIC_DESCRICAO, EVE_NOME, ORG_NOME, FVE_VALOR AS FVE_VALOR_ORIGINAL, FVE_DTHR, FVE_EAN,")
    + ViaValor + QLatin1Char(',') + ViaDescricao + QStringLiteral(", FIV_NUMERO, FIV_DESCRICAO") + VendaVias;

// There is no via join, so COUNT counts sales rather than printed copies. With grouping by ficha,
// sales of 2.50, 2.50 and 5.00 give FIC_QTDE 3 and FIC_VALOR 10.00.
const QString CaixaSelect = QStringLiteral(
    "SELECT FIC_NUMERO, FIC_DESCRICAO, ORG_CABECALHO, EVE_LOGO_CABECALHO AS ORG_LOGO_CABECALHO,"
    " COUNT(FVE_ID) AS FIC_QTDE, ROUND(SUM(FVE_VALOR),2) AS FIC_VALOR")
    + VendaOrganizador;

// Puts the newest sale first, and within one sale its vias in ascending number order.
const QString NewestFirst = QStringLiteral("FVE_ID DESC, FIV_NUMERO ASC");

// FIC_EXCLUIDO is a small integer, 0 or 1, unlike EVENTO's S/N text; the filters and counts here
// compare it with 0.
RecordSetDef fichaDef()
{
    return {QStringLiteral("Ficha"), QStringLiteral("FICHA"),
            QStringLiteral("SELECT FIC_ID, FIC_EVE_ID, FIC_NUMERO, FIC_DESCRICAO, FIC_VALOR, FIC_IMG, FIC_EXCLUIDO"
                           " FROM FICHA"),
            {{"FIC_ID", Integer, 0, "Identificador", ffKey | ffRequired},
             {"FIC_EVE_ID", Integer, 0, "Evento", ffStored | ffRequired},
             {"FIC_NUMERO", Integer, 0, "Número", ffStored | ffRequired},
             {"FIC_DESCRICAO", Text, 100, "Descrição", ffStored | ffRequired},
             {"FIC_VALOR", Decimal, 0, "R$ Valor", ffStored | ffRequired},
             {"FIC_IMG", Blob, 0, "Imagem", ffStored},
             {"FIC_EXCLUIDO", SmallInt, 0, "Excluído?", ffStored | ffRequired}}};
}

// The INNER join on EQUIPAMENTO_CAIXA leaves out sales whose register row is missing. The joined
// event columns let FilterVendasOffline test the event's state without a second query.
RecordSetDef vendaDef()
{
    return {QStringLiteral("Venda"), QStringLiteral("FICHA_VENDA"),
            QStringLiteral(
                "SELECT FICHA_VENDA.FVE_ID, FICHA_VENDA.FVE_FIC_ID, FICHA.FIC_EVE_ID, FICHA_VENDA.FVE_VALOR,"
                " FICHA_VENDA.FVE_DTHR, FICHA_VENDA.FVE_EAN, FICHA_VENDA.FVE_ONLINE, FICHA_VENDA.FVE_IMPRESSA,"
                " FICHA_VENDA.FVE_EQP_ID, FICHA_VENDA.FVE_EQC_ID, EVENTO.EVE_EXCLUIDO, EVENTO.EVE_SITUACAO"
                " FROM FICHA_VENDA"
                " INNER JOIN FICHA ON (FICHA_VENDA.FVE_FIC_ID = FICHA.FIC_ID)"
                " INNER JOIN EQUIPAMENTO_CAIXA ON (FICHA_VENDA.FVE_EQC_ID = EQUIPAMENTO_CAIXA.EQC_ID)"
                " INNER JOIN EVENTO ON (FICHA.FIC_EVE_ID = EVENTO.EVE_ID)"),
            {{"FVE_ID", Integer, 0, "Identificador", ffKey | ffRequired},
             {"FVE_FIC_ID", Integer, 0, "Ficha", ffStored | ffRequired},
             {"FIC_EVE_ID", Integer, 0, "Evento", ffJoined},
             {"FVE_VALOR", Decimal, 0, "R$ Valor", ffStored | ffRequired},
             {"FVE_DTHR", TimeStamp, 0, "Data/Hora", ffStored | ffRequired},
             {"FVE_EAN", Text, 128, "Código Barra", ffStored | ffRequired},
             {"FVE_ONLINE", SmallInt, 0, "Online?", ffStored | ffRequired},
             {"FVE_IMPRESSA", SmallInt, 0, "Impressa?", ffStored},
             {"FVE_EQP_ID", Integer, 0, "Equipamento", ffStored | ffRequired},
             {"FVE_EQC_ID", Integer, 0, "Caixa", ffStored | ffRequired},
             {"EVE_EXCLUIDO", FixedText, 1, "Excluído", ffJoined},
             {"EVE_SITUACAO", Text, 15, "Situação", ffJoined}}};
}

RecordSetDef reimpressaoDef()
{
    return {QStringLiteral("Reimpressao"), QStringLiteral("FICHA_REIMPRESSAO"),
            QStringLiteral("SELECT FRE_ID, FRE_FIC_ID, FRE_EQP_ID, FRE_DATA_HORA, FRE_ONLINE FROM FICHA_REIMPRESSAO"),
            {{"FRE_ID", Integer, 0, "Identificador", ffKey | ffRequired},
             {"FRE_FIC_ID", Integer, 0, "Ficha", ffStored | ffRequired},
             {"FRE_EQP_ID", Integer, 0, "Equipamento", ffStored | ffRequired},
             {"FRE_DATA_HORA", TimeStamp, 0, "Data/Hora", ffStored | ffRequired},
             {"FRE_ONLINE", SmallInt, 0, "Online?", ffStored | ffRequired}}};
}

// Number, description and value are not required; the ViaValor and ViaDescricao expressions fall
// back to the sale's value and the ficha's description when they are NULL.
RecordSetDef viaDef()
{
    return {QStringLiteral("Via"), QStringLiteral("FICHA_VIA"),
            QStringLiteral("SELECT FIV_ID, FIV_FIC_ID, FIV_NUMERO, FIV_DESCRICAO, FIV_VALOR FROM FICHA_VIA"),
            {{"FIV_ID", LargeInt, 0, "Identificador", ffKey | ffRequired},
             {"FIV_FIC_ID", LargeInt, 0, "Ficha", ffStored | ffRequired},
             {"FIV_NUMERO", LargeInt, 0, "Número", ffStored},
             {"FIV_DESCRICAO", Text, 100, "Descrição", ffStored},
             {"FIV_VALOR", Decimal, 0, "R$ Valor", ffStored}}};
}

} // namespace

TTicketFichaDAO::TTicketFichaDAO()
    : Ficha(addRecordSet(fichaDef()))
    , FichaFIC_ID(Ficha.field(QStringLiteral("FIC_ID")))
    , FichaFIC_EVE_ID(Ficha.field(QStringLiteral("FIC_EVE_ID")))
    , FichaFIC_NUMERO(Ficha.field(QStringLiteral("FIC_NUMERO")))
    , FichaFIC_DESCRICAO(Ficha.field(QStringLiteral("FIC_DESCRICAO")))
    , FichaFIC_VALOR(Ficha.field(QStringLiteral("FIC_VALOR")))
    , FichaFIC_IMG(Ficha.field(QStringLiteral("FIC_IMG")))
    , FichaFIC_EXCLUIDO(Ficha.field(QStringLiteral("FIC_EXCLUIDO")))
    , Venda(addRecordSet(vendaDef()))
    , VendaFVE_ID(Venda.field(QStringLiteral("FVE_ID")))
    , VendaFVE_FIC_ID(Venda.field(QStringLiteral("FVE_FIC_ID")))
    , VendaFIC_EVE_ID(Venda.field(QStringLiteral("FIC_EVE_ID")))
    , VendaFVE_VALOR(Venda.field(QStringLiteral("FVE_VALOR")))
    , VendaFVE_DTHR(Venda.field(QStringLiteral("FVE_DTHR")))
    , VendaFVE_EAN(Venda.field(QStringLiteral("FVE_EAN")))
    , VendaFVE_ONLINE(Venda.field(QStringLiteral("FVE_ONLINE")))
    , VendaFVE_IMPRESSA(Venda.field(QStringLiteral("FVE_IMPRESSA")))
    , VendaFVE_EQP_ID(Venda.field(QStringLiteral("FVE_EQP_ID")))
    , VendaFVE_EQC_ID(Venda.field(QStringLiteral("FVE_EQC_ID")))
    , VendaEVE_EXCLUIDO(Venda.field(QStringLiteral("EVE_EXCLUIDO")))
    , VendaEVE_SITUACAO(Venda.field(QStringLiteral("EVE_SITUACAO")))
    , Reimpressao(addRecordSet(reimpressaoDef()))
    , ReimpressaoFRE_ID(Reimpressao.field(QStringLiteral("FRE_ID")))
    , ReimpressaoFRE_FIC_ID(Reimpressao.field(QStringLiteral("FRE_FIC_ID")))
    , ReimpressaoFRE_EQP_ID(Reimpressao.field(QStringLiteral("FRE_EQP_ID")))
    , ReimpressaoFRE_DATA_HORA(Reimpressao.field(QStringLiteral("FRE_DATA_HORA")))
    , ReimpressaoFRE_ONLINE(Reimpressao.field(QStringLiteral("FRE_ONLINE")))
    , Via(addRecordSet(viaDef()))
    , ViaFIV_ID(Via.field(QStringLiteral("FIV_ID")))
    , ViaFIV_FIC_ID(Via.field(QStringLiteral("FIV_FIC_ID")))
    , ViaFIV_NUMERO(Via.field(QStringLiteral("FIV_NUMERO")))
    , ViaFIV_DESCRICAO(Via.field(QStringLiteral("FIV_DESCRICAO")))
    , ViaFIV_VALOR(Via.field(QStringLiteral("FIV_VALOR")))
{
    // A new ficha starts with a zero value and the active mark 0; Save overwrites both right after
    // edit.
    Ficha.setAfterInsert([this] {
        FichaFIC_VALOR.set(Currency());
        FichaFIC_EXCLUIDO.set(0);
    });
    // Each inserted sale takes its FVE_ID from TicketNextId at insert time, together with a zero
    // value and unsent and unprinted marks of 0.
    Venda.setAfterInsert([this] {
        VendaFVE_ID.set(TicketNextId(QStringLiteral("FICHA_VENDA"), QStringLiteral("FVE_ID")));
        VendaFVE_VALOR.set(Currency());
        // The rows of one sale share its moment, read and formatted once.
        VendaFVE_DTHR.set(Connection().transactionTime());
        VendaFVE_ONLINE.set(0);
        VendaFVE_IMPRESSA.set(0);
    });
    // Reprints take the current local clock, not the transaction time that sales use, and start
    // unsent.
    Reimpressao.setAfterInsert([this] {
        ReimpressaoFRE_ID.set(TicketNextId(QStringLiteral("FICHA_REIMPRESSAO"), QStringLiteral("FRE_ID")));
        ReimpressaoFRE_DATA_HORA.set(QDateTime::currentDateTime());
        ReimpressaoFRE_ONLINE.set(0);
    });
}

// An id of 0 throws before any query runs; only fichas with FIC_EXCLUIDO = 0 are loaded.
void TTicketFichaDAO::FilterFichaByEventoId(qint64 pEventoId)
{
    if (pEventoId == 0)
        throw ETicketFichaDAOException(QStringLiteral("Nenhum Id do Evento foi informado para filtragem!"));
    Ficha.open(Ficha.query().where(QStringLiteral("FIC_EVE_ID = ?"), {pEventoId}).where(QStringLiteral("FIC_EXCLUIDO = 0")));
}

void TTicketFichaDAO::FilterViasByFichaId(qint64 pFichaId)
{
    Via.open(Via.query().where(QStringLiteral("FIV_FIC_ID = ?"), {pFichaId}));
}

// Loads the unsent sales of one register whatever their event's state; an id of 0 throws.
void TTicketFichaDAO::FilterVendasOfflineByCaixa(qint64 pCaixaId)
{
    if (pCaixaId == 0)
        throw ETicketFichaDAOException(QStringLiteral("Nenhum Id do Caixa foi informado para filtragem!"));
    Venda.open(Venda.query()
                   .where(QStringLiteral("FICHA_VENDA.FVE_ONLINE = 0"))
                   .where(QStringLiteral("FICHA_VENDA.FVE_EQC_ID = ?"), {pCaixaId}));
}

// Loads unsent sales only when their event is both not excluded and open, comparing against
// literal values in the SQL.
void TTicketFichaDAO::FilterVendasOffline()
{
    Venda.open(Venda.query()
                   .where(QStringLiteral("FICHA_VENDA.FVE_ONLINE = 0"))
                   .where(QStringLiteral("EVENTO.EVE_EXCLUIDO = 'N'"))
                   .where(QStringLiteral("EVENTO.EVE_SITUACAO = 'Aberto'")));
}

void TTicketFichaDAO::FilterVendasOfflineForWeb()
{
    Venda.open(Venda.query().where(QStringLiteral("FICHA_VENDA.FVE_ONLINE = 0")));
}

void TTicketFichaDAO::FilterReimpressoesOfflineForWeb()
{
    Reimpressao.open(Reimpressao.query().where(QStringLiteral("FRE_ONLINE = 0")));
}

// Pages by id: rows above pAposId in ascending order, with LIMIT added through orderBy and bound
// as its own parameter. With a limit of 100, the first call with 0 returns ids up to the hundredth
// unsent one, and the caller passes the last id it received as pAposId for the next page.
void TTicketFichaDAO::FilterVendasOfflineForWeb(qint64 pAposId, int pLimite)
{
    Venda.open(Venda.query()
                   .where(QStringLiteral("FICHA_VENDA.FVE_ONLINE = 0"))
                   .where(QStringLiteral("FICHA_VENDA.FVE_ID > ?"), {pAposId})
                   .orderBy(QStringLiteral("FICHA_VENDA.FVE_ID LIMIT ?"), {pLimite}));
}

// Pages reprints the same way as sales, by ascending FRE_ID above pAposId.
void TTicketFichaDAO::FilterReimpressoesOfflineForWeb(qint64 pAposId, int pLimite)
{
    Reimpressao.open(Reimpressao.query()
                         .where(QStringLiteral("FRE_ONLINE = 0"))
                         .where(QStringLiteral("FRE_ID > ?"), {pAposId})
                         .orderBy(QStringLiteral("FRE_ID LIMIT ?"), {pLimite}));
}

// Returns every unprinted sale, oldest first, with one row per via in number order.
std::unique_ptr<RecordSet> TTicketFichaDAO::FindVendasNaoImpressas()
{
    return Connection().asRecordSet(
        SqlQuery(ImpressaoSelect).where(QStringLiteral("FVE_IMPRESSA = 0")).orderBy(QStringLiteral("FVE_ID, FIV_NUMERO")));
}

bool TTicketFichaDAO::ExistsVendaEan(const QString &pEan)
{
    // Counts every sale with this EAN, whatever its event or whether it has been sent.
    return Connection().asInteger(QStringLiteral("SELECT COUNT(*) FROM FICHA_VENDA WHERE FVE_EAN = ?"), {pEan}) > 0;
}

// Lists each sale from pFirstId on whose EAN is already held by a sale with a lower id, along with
// its ficha and event; the first holder is never listed. For example, if sales 7 and 9 share an
// EAN and pFirstId is 8, only 9 is returned.
std::vector<TTicketFichaDAO::EanClash> TTicketFichaDAO::FindEanClashesFrom(qint64 pFirstId)
{
    // One statement for a whole sale: each row's probe of IX_FVE_EAN stays inside the engine.
    const SqlResult found = Connection().fetch(
        QStringLiteral("SELECT N.FVE_ID, N.FVE_FIC_ID, FICHA.FIC_EVE_ID FROM FICHA_VENDA N"
                       " INNER JOIN FICHA ON (N.FVE_FIC_ID = FICHA.FIC_ID)"
                       " WHERE N.FVE_ID >= ? AND EXISTS (SELECT 1 FROM FICHA_VENDA O"
                       " WHERE O.FVE_EAN = N.FVE_EAN AND O.FVE_ID < N.FVE_ID)"
                       " ORDER BY N.FVE_ID"),
        {pFirstId});
    std::vector<EanClash> clashes;
    // The columns are read by position (FVE_ID, FVE_FIC_ID, FIC_EVE_ID) in the order the EanClash
    // initializer takes them.
    for (const auto &row : found.rows)
        clashes.push_back({row[0].toInt64(), row[1].toInt64(), row[2].toInt64()});
    return clashes;
}

void TTicketFichaDAO::UpdateVendaEan(qint64 pId, const QString &pEan)
{
    Connection().execute(QStringLiteral("UPDATE FICHA_VENDA SET FVE_EAN = ? WHERE FVE_ID = ?"), {pEan, pId});
}

std::unique_ptr<RecordSet> TTicketFichaDAO::FindVendasByIds(const std::vector<qint64> &pIdsVendas)
{
    // An empty list throws before any SQL is built.
    if (pIdsVendas.empty())
        throw ETicketFichaDAOException(QStringLiteral("Nenhuma venda foi informada para a consulta!"));
    const SqlParams ids(pIdsVendas.begin(), pIdsVendas.end());
    return Connection().asRecordSet(SqlQuery(ImpressaoSelect).whereIn(QStringLiteral("FVE_ID"), ids).orderBy(NewestFirst));
}

std::unique_ptr<RecordSet> TTicketFichaDAO::FindUltimasVendasLimit(qint64 pEquipId, int pLimit)
{
    // The limit counts joined rows, one per via, not sales: with two vias per ficha, a limit of 10
    // covers five sales.
    return Connection().asRecordSet(SqlQuery(ImpressaoSelect)
                                        .where(QStringLiteral("FVE_EQP_ID = ?"), {pEquipId})
                                        .orderBy(NewestFirst)
                                        .limit(pLimit));
}

std::unique_ptr<RecordSet> TTicketFichaDAO::FindVendasByPeriodo(const QDateTime &pDataHoraInicial,
                                                                const QDateTime &pDataHoraFinal)
{
    // Date-times are bound in the stored text form: the comparison is textual, as the
    // index orders them. An invalid bound is NULL and matches nothing.
    return Connection().asRecordSet(SqlQuery(PeriodoSelect)
                                        .where(QStringLiteral("FVE_DTHR BETWEEN ? AND ?"),
                                               {pDataHoraInicial, pDataHoraFinal})
                                        .orderBy(QStringLiteral("FVE_DTHR DESC, FVE_ID ASC, FIV_NUMERO ASC")));
}

std::unique_ptr<RecordSet> TTicketFichaDAO::FindVendasByEventoAndEquipAndCaixa(qint64 pEventoId, qint64 pEquipId,
                                                                               qint64 pCaixaId)
{
    // The event, equipment and register must all match. Grouping by ficha number, description,
    // header and logo gives one summary row per ficha, ordered by ficha number.
    return Connection().asRecordSet(
        SqlQuery(CaixaSelect)
            .where(QStringLiteral("EVE_ID = ? AND FVE_EQP_ID = ? AND FVE_EQC_ID = ?"), {pEventoId, pEquipId, pCaixaId})
            .groupBy(QStringLiteral("FIC_NUMERO, FIC_DESCRICAO, ORG_CABECALHO, EVE_LOGO_CABECALHO"))
            .orderBy(QStringLiteral("FIC_NUMERO")));
}

void TTicketFichaDAO::UpdateVendaToImpressa(qint64 pId)
{
    Connection().execute(QStringLiteral("UPDATE FICHA_VENDA SET FVE_IMPRESSA = 1 WHERE FVE_ID = ?"), {pId});
}

void TTicketFichaDAO::UpdateFichasToExcluidas()
{
    // Marks every ficha of every event as withdrawn; Save then writes FIC_EXCLUIDO from each
    // delivered row, bringing back the fichas the download still carries.
    Connection().execute(QStringLiteral("UPDATE FICHA SET FIC_EXCLUIDO = 1"));
}

void TTicketFichaDAO::InsertFichaReimpressao(qint64 pFichaId, qint64 pEquipamentoId)
{
    // Opens Reimpressao without rows when it is not active, so it can take inserts without loading
    // the table. The insert hook fills the id, time and unsent mark, which leaves only the ficha
    // and equipment to set here.
    if (!Reimpressao.isActive())
        OpenEmpty(Reimpressao);
    // Left pending after a failure, the row would be posted by the next insert, outside its own list.
    RecordEditGuard row(Reimpressao, RecordEditGuard::Insert);
    ReimpressaoFRE_FIC_ID.set(pFichaId);
    ReimpressaoFRE_EQP_ID.set(pEquipamentoId);
    row.post();
}

void TTicketFichaDAO::InsertFichaReimpressao(const std::vector<qint64> &pFichasIds, qint64 pEquipamentoId)
{
    // Every insert posts inside one transaction, and commit runs only after the last one succeeds;
    // an empty list commits nothing.
    Transaction tx(Connection());
    for (qint64 fichaId : pFichasIds)
        InsertFichaReimpressao(fichaId, pEquipamentoId);
    tx.commit();
}

void TTicketFichaDAO::UpdateVendasToOnline(const std::vector<qint64> &pIds)
{
    // Runs one UPDATE per id through ExecuteForEachId.
    ExecuteForEachId(QStringLiteral("UPDATE FICHA_VENDA SET FVE_ONLINE = 1 WHERE FVE_ID = ?"), pIds);
}

void TTicketFichaDAO::UpdateReimpressoesToOnline(const std::vector<qint64> &pIds)
{
    ExecuteForEachId(QStringLiteral("UPDATE FICHA_REIMPRESSAO SET FRE_ONLINE = 1 WHERE FRE_ID = ?"), pIds);
}

qint64 TTicketFichaDAO::CountVendasOffline()
{
    return Connection().asInteger(QStringLiteral("SELECT COUNT(*) FROM FICHA_VENDA WHERE FVE_ONLINE = 0"));
}

qint64 TTicketFichaDAO::CountReimpressoesOffline()
{
    return Connection().asInteger(QStringLiteral("SELECT COUNT(*) FROM FICHA_REIMPRESSAO WHERE FRE_ONLINE = 0"));
}

// Counts the active fichas across all events, not just the current one.
qint64 TTicketFichaDAO::CountFichas()
{
    return Connection().asInteger(QStringLiteral("SELECT COUNT(*) FROM FICHA WHERE FIC_EXCLUIDO = 0"));
}

} // namespace quil
