/*
 * Defines three record sets over the equipment tables: Equipamento; Caixa, the registers joined to
 * their event's state; and CaixaItem, the register items held as a detail of Caixa through
 * ECI_EQC_ID. After-insert handlers give new rows their ids and defaults. The Filter* methods
 * reopen Caixa on a query and then CaixaItem under the chosen register. The Find*, Count* and
 * Update* methods run SQL directly, leaving the record sets untouched, to total registers and to
 * page through and mark the rows sent to a back end.
 */
#include "ticket/store/equipamento_dao.h"

#include "base/sql_connection.h"

#include <QDateTime>

namespace quil {

using enum FieldType;

namespace {
void requireEquipamentoId(qint64 id)
{
    // 0 counts as no id given and raises ETicketEquipamentoDAOExcpetion before any query runs.
    if (id == 0)
        throw ETicketEquipamentoDAOExcpetion(QStringLiteral("Nenhum Id do Equipamento foi informado para filtragem!"));
}

void requireEventoId(qint64 id)
{
    if (id == 0)
        throw ETicketEquipamentoDAOExcpetion(QStringLiteral("Nenhum Id do Evento foi informado para filtragem!"));
}
} // namespace

TTicketEquipamentoDAO::TTicketEquipamentoDAO()
    : Equipamento(addRecordSet(
        {QStringLiteral("Equipamento"), QStringLiteral("EQUIPAMENTO"),
         QStringLiteral("SELECT EQP_ID, EQP_NOME, EQP_DESCRICAO, EQP_CORTESIA, EQP_SERIAL, EQP_APIKEY, EQP_EXCLUIDO,"
                        " EQP_CAIXA_SITUACAO FROM EQUIPAMENTO"),
         {{QStringLiteral("EQP_ID"), Integer, 0, QStringLiteral("Identificador"), ffKey | ffRequired},
          {QStringLiteral("EQP_NOME"), Text, 100, QStringLiteral("Nome"), ffStored | ffRequired},
          {QStringLiteral("EQP_DESCRICAO"), Text, 100, QStringLiteral("Descrição"), ffStored},
          {QStringLiteral("EQP_CORTESIA"), SmallInt, 0, QStringLiteral("Cortesia?"), ffStored},
          {QStringLiteral("EQP_SERIAL"), Text, 32, QStringLiteral("Serial"), ffStored},
          {QStringLiteral("EQP_APIKEY"), Text, 32, QStringLiteral("ApiKey"), ffStored},
          {QStringLiteral("EQP_EXCLUIDO"), SmallInt, 0, QStringLiteral("Excluído?"), ffStored},
          {QStringLiteral("EQP_CAIXA_SITUACAO"), Text, 15, QStringLiteral("Situação do Caixa"),
           ffStored | ffRequired}}}))
    , EquipamentoEQP_ID(Equipamento.field(QStringLiteral("EQP_ID")))
    , EquipamentoEQP_NOME(Equipamento.field(QStringLiteral("EQP_NOME")))
    , EquipamentoEQP_DESCRICAO(Equipamento.field(QStringLiteral("EQP_DESCRICAO")))
    , EquipamentoEQP_CORTESIA(Equipamento.field(QStringLiteral("EQP_CORTESIA")))
    , EquipamentoEQP_SERIAL(Equipamento.field(QStringLiteral("EQP_SERIAL")))
    , EquipamentoEQP_APIKEY(Equipamento.field(QStringLiteral("EQP_APIKEY")))
    , EquipamentoEQP_EXCLUIDO(Equipamento.field(QStringLiteral("EQP_EXCLUIDO")))
    , EquipamentoEQP_CAIXA_SITUACAO(Equipamento.field(QStringLiteral("EQP_CAIXA_SITUACAO")))
    , Caixa(addRecordSet(
          {QStringLiteral("Caixa"), QStringLiteral("EQUIPAMENTO_CAIXA"),
           QStringLiteral("SELECT EQUIPAMENTO_CAIXA.EQC_ID, EQUIPAMENTO_CAIXA.EQC_EQP_ID, EQUIPAMENTO_CAIXA.EQC_EVE_ID,"
                          " EQUIPAMENTO_CAIXA.EQC_DTHR_ABERTURA, EQUIPAMENTO_CAIXA.EQC_DTHR_FECHAMENTO,"
                          " EQUIPAMENTO_CAIXA.EQC_ONLINE, EVENTO.EVE_SITUACAO, EVENTO.EVE_EXCLUIDO"
                          " FROM EQUIPAMENTO_CAIXA JOIN EVENTO ON (EQUIPAMENTO_CAIXA.EQC_EVE_ID = EVENTO.EVE_ID)"),
           {{QStringLiteral("EQC_ID"), Integer, 0, QStringLiteral("Identificador"), ffKey | ffRequired},
            {QStringLiteral("EQC_EQP_ID"), Integer, 0, QStringLiteral("Equipamento"), ffStored | ffRequired},
            {QStringLiteral("EQC_EVE_ID"), Integer, 0, QStringLiteral("Evento"), ffStored | ffRequired},
            {QStringLiteral("EQC_DTHR_ABERTURA"), TimeStamp, 0, QStringLiteral("Data/Hora Abertura"),
             ffStored | ffRequired},
            {QStringLiteral("EQC_DTHR_FECHAMENTO"), TimeStamp, 0, QStringLiteral("Data/Hora Fechamento"), ffStored},
            {QStringLiteral("EQC_ONLINE"), SmallInt, 0, QStringLiteral("Online?"), ffStored | ffRequired},
            {QStringLiteral("EVE_SITUACAO"), Text, 15, QStringLiteral("Situação"), ffJoined},
            {QStringLiteral("EVE_EXCLUIDO"), FixedText, 1, QStringLiteral("Excluído"), ffJoined}}}))
    , CaixaEQC_ID(Caixa.field(QStringLiteral("EQC_ID")))
    , CaixaEQC_EQP_ID(Caixa.field(QStringLiteral("EQC_EQP_ID")))
    , CaixaEQC_EVE_ID(Caixa.field(QStringLiteral("EQC_EVE_ID")))
    , CaixaEQC_DTHR_ABERTURA(Caixa.field(QStringLiteral("EQC_DTHR_ABERTURA")))
    , CaixaEQC_DTHR_FECHAMENTO(Caixa.field(QStringLiteral("EQC_DTHR_FECHAMENTO")))
    , CaixaEQC_ONLINE(Caixa.field(QStringLiteral("EQC_ONLINE")))
    , CaixaEVE_SITUACAO(Caixa.field(QStringLiteral("EVE_SITUACAO")))
    , CaixaEVE_EXCLUIDO(Caixa.field(QStringLiteral("EVE_EXCLUIDO")))
    , CaixaItem(addRecordSet(
          {QStringLiteral("CaixaItem"), QStringLiteral("EQUIPAMENTO_CAIXA_ITEM"),
           QStringLiteral("SELECT ECI_ID, ECI_DATAHORA, ECI_EQC_ID, ECI_TIPO, ECI_VALOR, ECI_DESCRICAO"
                          " FROM EQUIPAMENTO_CAIXA_ITEM"),
           {{QStringLiteral("ECI_ID"), Integer, 0, QStringLiteral("Identificador"), ffKey | ffRequired},
            {QStringLiteral("ECI_DATAHORA"), TimeStamp, 0, QStringLiteral("Data/Hora"), ffStored},
            {QStringLiteral("ECI_EQC_ID"), Integer, 0, QStringLiteral("Caixa"), ffStored | ffRequired},
            {QStringLiteral("ECI_TIPO"), Integer, 0, QStringLiteral("Tipo"), ffStored | ffRequired},
            {QStringLiteral("ECI_VALOR"), Decimal, 0, QStringLiteral("R$ Valor"), ffStored | ffRequired},
            {QStringLiteral("ECI_DESCRICAO"), Text, 20, QStringLiteral("Descrição"), ffStored | ffRequired}},
           QStringLiteral("ECI_ID")}))
    , CaixaItemECI_ID(CaixaItem.field(QStringLiteral("ECI_ID")))
    , CaixaItemECI_DATAHORA(CaixaItem.field(QStringLiteral("ECI_DATAHORA")))
    , CaixaItemECI_EQC_ID(CaixaItem.field(QStringLiteral("ECI_EQC_ID")))
    , CaixaItemECI_TIPO(CaixaItem.field(QStringLiteral("ECI_TIPO")))
    , CaixaItemECI_VALOR(CaixaItem.field(QStringLiteral("ECI_VALOR")))
    , CaixaItemECI_DESCRICAO(CaixaItem.field(QStringLiteral("ECI_DESCRICAO")))
{
    // Ordered by id, so last() in filterCaixas lands on the register with the highest EQC_ID,
    // which the filters treat as the newest.
    Caixa.setOrderBy(QStringLiteral("EQC_ID"));
    // Ties CaixaItem to the current Caixa row by ECI_EQC_ID = CaixaEQC_ID. This is why
    // filterCaixas closes CaixaItem and reopens it around each repositioning of Caixa.
    CaixaItem.setMaster(Caixa, QStringLiteral("EQUIPAMENTO_CAIXA_ITEM.ECI_EQC_ID"), CaixaEQC_ID);

    // Defaults for a row inserted on an empty table by TTicketEquipamentoBC::Save: not deleted, no
    // courtesy, and the state CaixaDisponivel, which OpenCash and CloseCash later replace.
    Equipamento.setAfterInsert([this] {
        EquipamentoEQP_EXCLUIDO.set(0);
        EquipamentoEQP_CORTESIA.set(0);
        EquipamentoEQP_CAIXA_SITUACAO.set(CaixaDisponivel);
    });
    Caixa.setAfterInsert([this] {
        // The key comes from TicketNextId when the insert starts, so the row has its id before
        // post. OpenCash sets the opening time again, and EQC_ONLINE 0 keeps the register among
        // the offline ones until UpdateCaixasToOnline marks it.
        CaixaEQC_ID.set(TicketNextId(QStringLiteral("EQUIPAMENTO_CAIXA"), QStringLiteral("EQC_ID")));
        CaixaEQC_DTHR_ABERTURA.set(QDateTime::currentDateTime());
        CaixaEQC_ONLINE.set(0);
    });
    CaixaItem.setAfterInsert([this] {
        CaixaItemECI_ID.set(TicketNextId(QStringLiteral("EQUIPAMENTO_CAIXA_ITEM"), QStringLiteral("ECI_ID")));
        // Links the item to the register current in Caixa when the insert starts, so Caixa must
        // already stand on the intended row.
        CaixaItemECI_EQC_ID.set(CaixaEQC_ID.value());
        CaixaItemECI_TIPO.set(ItemCredito);
        CaixaItemECI_VALOR.set(Currency());
        // A zero credit named Abertura, kept until the caller overwrites type, value and
        // description, as addItem does.
        CaixaItemECI_DESCRICAO.set(QStringLiteral("Abertura"));
        // The transaction's time, which MomentNotBeforeOpening may already have moved up to the
        // register's opening.
        CaixaItemECI_DATAHORA.set(Connection().transactionTime());
    });
}

void TTicketEquipamentoDAO::filterCaixas(const SqlQuery &query, bool onNewest)
{
    // Closed while Caixa is reopened and positioned, then reopened so it reads the items of the
    // register Caixa finally stands on.
    CaixaItem.close();
    Caixa.open(query);
    if (onNewest)
        Caixa.last();
    CaixaItem.open();
}

void TTicketEquipamentoDAO::FilterCaixasAbertosByEquipamentoId(qint64 pEquipamentoId)
{
    requireEquipamentoId(pEquipamentoId);
    // Open registers of the equipment for any event. With open registers 3 and 9 on equipment 2,
    // Caixa holds both and stands on 9, so a following AddDebito adds to register 9.
    filterCaixas(Caixa.query()
                     .where(QStringLiteral("EQC_EQP_ID = ?"), {pEquipamentoId})
                     .where(QStringLiteral("EQC_DTHR_FECHAMENTO IS NULL")),
                 true);
}

void TTicketEquipamentoDAO::FilterCaixasOffline()
{
    // Closed, unsent registers whose event is open and not deleted. The event's state comes from
    // the joined EVENTO columns.
    filterCaixas(Caixa.query()
                     .where(QStringLiteral("EQC_ONLINE = ?"), {0})
                     .where(QStringLiteral("EVE_EXCLUIDO = ?"), {"N"})
                     .where(QStringLiteral("EVE_SITUACAO = ?"), {"Aberto"})
                     .where(QStringLiteral("EQC_DTHR_FECHAMENTO IS NOT NULL")),
                 false);
}

void TTicketEquipamentoDAO::FilterCaixasOfflineForWeb()
{
    // The same without the event conditions: every closed, unsent register, whatever its event's
    // state.
    filterCaixas(Caixa.query()
                     .where(QStringLiteral("EQC_ONLINE = ?"), {0})
                     .where(QStringLiteral("EQC_DTHR_FECHAMENTO IS NOT NULL")),
                 false);
}

void TTicketEquipamentoDAO::FilterCaixasOfflineForWeb(qint64 pAposId, int pLimite)
{
    // Pages by EQC_ID: pass 0 first, then the last id received. With pLimite 50 and a last id of
    // 120, the next page holds at most 50 closed, unsent registers with ids above 120.
    filterCaixas(Caixa.query()
                     .where(QStringLiteral("EQC_ONLINE = ?"), {0})
                     .where(QStringLiteral("EQC_DTHR_FECHAMENTO IS NOT NULL"))
                     .where(QStringLiteral("EQC_ID > ?"), {pAposId})
                     .orderBy(QStringLiteral("EQC_ID LIMIT ?"), {pLimite}),
                 false);
}

void TTicketEquipamentoDAO::FilterCaixasOfflineByEventoId(qint64 pEventoId)
{
    requireEventoId(pEventoId);
    // Every unsent register of the event, open or closed, unlike the filters above, which require
    // a closing time.
    filterCaixas(Caixa.query().where(QStringLiteral("EQC_EVE_ID = ?"), {pEventoId}).where(QStringLiteral("EQC_ONLINE = ?"), {0}),
                 false);
}

void TTicketEquipamentoDAO::FilterUltmCaixaByEventoIdAndEquipamentoId(qint64 pEventoId, qint64 pEquipamentoId)
{
    requireEventoId(pEventoId);
    requireEquipamentoId(pEquipamentoId);
    // Every register of the equipment for the event, open or closed, positioned on the highest id.
    // A terminal that opened twice for one event stands on the second register.
    filterCaixas(Caixa.query()
                     .where(QStringLiteral("EQC_EQP_ID = ?"), {pEquipamentoId})
                     .where(QStringLiteral("EQC_EVE_ID = ?"), {pEventoId}),
                 true);
}

void TTicketEquipamentoDAO::FilterEquipamentoByApiKey(const QString &pApiKey)
{
    // Replaces the rows of Equipamento with those having this key, leaving it empty when none
    // matches.
    Equipamento.open(Equipamento.query().where(QStringLiteral("EQP_APIKEY = ?"), {pApiKey}));
}

qint64 TTicketEquipamentoDAO::FindIdCaixaAbertoByEquipamentoId(qint64 pEquipamentoId)
{
    // Reads the table directly, so Caixa and its position stay untouched. The highest open id is
    // taken, as one row.
    return Connection().asInteger(SqlQuery(QStringLiteral("SELECT EQC_ID FROM EQUIPAMENTO_CAIXA"))
                                      .where(QStringLiteral("EQC_EQP_ID = ? AND EQC_DTHR_FECHAMENTO IS NULL"), {pEquipamentoId})
                                      .orderBy(QStringLiteral("EQC_ID DESC"))
                                      .limit(1));
}

QDateTime TTicketEquipamentoDAO::FindAberturaCaixa(qint64 pCaixaId)
{
    // Read from the store rather than from Caixa, so it works for any register, whatever Caixa
    // currently holds.
    return Connection()
        .asValue(QStringLiteral("SELECT EQC_DTHR_ABERTURA FROM EQUIPAMENTO_CAIXA WHERE EQC_ID = ?"), {pCaixaId})
        .toDateTime();
}

Currency TTicketEquipamentoDAO::sumItems(qint64 caixaId, int tipo)
{
    // COALESCE turns a register with no items of the type into 0 instead of a null sum.
    return Connection()
        .asValue(QStringLiteral("SELECT COALESCE(SUM(EQUIPAMENTO_CAIXA_ITEM.ECI_VALOR), 0) AS ECI_VALOR"
                                " FROM EQUIPAMENTO_CAIXA_ITEM WHERE ECI_EQC_ID = ? AND ECI_TIPO = ?"),
                 {caixaId, tipo})
        .toCurrency();
}

Currency TTicketEquipamentoDAO::FindValorAberturaCaixa(qint64 pCaixaId)
{
    // Every credit item counts, not only the one named Abertura. A register opened with 100 that
    // later gets a second credit of 20 yields 120.
    return sumItems(pCaixaId, ItemCredito);
}

Currency TTicketEquipamentoDAO::FindValorRetiradasCaixa(qint64 pCaixaId)
{
    return sumItems(pCaixaId, ItemDebito);
}

void TTicketEquipamentoDAO::UpdateCaixasToOnline(const std::vector<qint64> &pIds)
{
    // Marks the listed registers as sent, which removes them from the offline filters above.
    ExecuteForEachId(QStringLiteral("UPDATE EQUIPAMENTO_CAIXA SET EQC_ONLINE = 1 WHERE EQC_ID = ?"), pIds);
}

RowIterator TTicketEquipamentoDAO::FindCaixaItens(qint64 pCaixaId)
{
    // Every item of one register, ordered by id, whether sent or not.
    return Connection().asIterator(QStringLiteral("SELECT ECI_ID, ECI_TIPO, ECI_DATAHORA, ECI_VALOR, ECI_DESCRICAO"
                                                  " FROM EQUIPAMENTO_CAIXA_ITEM WHERE ECI_EQC_ID = ? ORDER BY ECI_ID"),
                                   {pCaixaId});
}

RowIterator TTicketEquipamentoDAO::FindCaixaItensOffline(qint64 pAposId, int pLimite)
{
    // Unsent items whose register is already sent, so an item goes out only after its register.
    // Paged by ECI_ID from pAposId, the same way FilterCaixasOfflineForWeb pages by EQC_ID.
    return Connection().asIterator(
        QStringLiteral("SELECT ECI_ID, ECI_TIPO, ECI_DATAHORA, ECI_VALOR, ECI_DESCRICAO, EQC_EQP_ID, EQC_DTHR_ABERTURA"
                       " FROM EQUIPAMENTO_CAIXA_ITEM JOIN EQUIPAMENTO_CAIXA ON (ECI_EQC_ID = EQC_ID)"
                       " WHERE ECI_ONLINE = ? AND EQC_ONLINE = ? AND ECI_ID > ? ORDER BY ECI_ID LIMIT ?"),
        {0, 1, pAposId, pLimite});
}

void TTicketEquipamentoDAO::UpdateCaixaItensToOnline(const std::vector<qint64> &pIds)
{
    ExecuteForEachId(QStringLiteral("UPDATE EQUIPAMENTO_CAIXA_ITEM SET ECI_ONLINE = 1 WHERE ECI_ID = ?"), pIds);
}

void TTicketEquipamentoDAO::UpdateCaixaItensToOnlineByCaixa(qint64 pCaixaId)
{
    // Marks every still unsent item of one register at once, instead of listing their ids.
    Connection().execute(QStringLiteral("UPDATE EQUIPAMENTO_CAIXA_ITEM SET ECI_ONLINE = 1 WHERE ECI_EQC_ID = ? AND ECI_ONLINE = ?"),
                         {pCaixaId, 0});
}

qint64 TTicketEquipamentoDAO::CountCaixasOffline()
{
    // Counts unsent registers whether closed or still open. Most of the offline filters instead
    // require a closing time.
    return Connection().asInteger(QStringLiteral("SELECT COUNT(*) FROM EQUIPAMENTO_CAIXA WHERE EQC_ONLINE = ?"), {0});
}

} // namespace quil
