/*
 * Implements the cash register steps of the equipment. Opening and closing change the state of the
 * current Equipamento row and its Caixa rows in one transaction. Items go into CaixaItem under the
 * current Caixa row. MomentNotBeforeOpening keeps each recorded time at or after its register's
 * opening. When opening, closing or adding an item fails, the step rereads the record sets it
 * touched before rethrowing, so the rows shown match the store.
 */
#include "ticket/store/equipamento_bc.h"

#include "base/call_log.h"
#include "base/log.h"
#include "base/sql_connection.h"
#include "shell/helpful.h"

#include <QDateTime>

namespace quil {

void TTicketEquipamentoBC::requireEquipamento() const
{
    const RecordSet &equipamento = Persistence().Equipamento;
    // An inactive record set and an active but empty one both mean there is no current equipment
    // row to act on.
    if (!equipamento.isActive() || equipamento.isEmpty())
        throw ETicketEquipamentoBCException(QStringLiteral("O Equipamento não foi localizado!"));
}

void TTicketEquipamentoBC::OpenCash(qint64 pEventoId)
{
    requireEquipamento();
    TTicketEquipamentoDAO &dao = Persistence();
    // State and register together: "Aberto" without a register would give the sales
    // register 0, which no upload sends.
    try {
        Transaction tx(dao.Connection());
        dao.Equipamento.edit();
        dao.EquipamentoEQP_CAIXA_SITUACAO.set(CaixaAberto);
        dao.Equipamento.post();

        dao.OpenEmpty(dao.Caixa);
        dao.Caixa.insert();
        dao.CaixaEQC_EQP_ID.set(dao.EquipamentoEQP_ID.value());
        dao.CaixaEQC_EVE_ID.set(pEventoId);
        dao.CaixaEQC_DTHR_ABERTURA.set(QDateTime::currentDateTime());
        dao.CaixaEQC_DTHR_FECHAMENTO.setNull();
        dao.Caixa.post();
        tx.commit();
    } catch (...) {
        // The rows show again what the store holds.
        if (dao.Caixa.isActive())
            dao.Caixa.open();
        dao.Equipamento.open();
        throw;
    }
}

void TTicketEquipamentoBC::CloseCash()
{
    requireEquipamento();
    TTicketEquipamentoDAO &dao = Persistence();
    // State and registers together: "Fechado" over a register left open would keep
    // selling into a register the terminal shows as closed.
    try {
        Transaction tx(dao.Connection());
        dao.Equipamento.edit();
        dao.EquipamentoEQP_CAIXA_SITUACAO.set(CaixaFechado);
        dao.Equipamento.post();

        // Suppose open registers 5 and 6 exist. The loop closes both, and each gets a moment no
        // earlier than its own opening. Since that moment holds for the rest of the transaction,
        // register 6 is never closed before register 5's opening.
        dao.FilterCaixasAbertosByEquipamentoId(dao.EquipamentoEQP_ID.asLargeInt());
        for (dao.Caixa.first(); !dao.Caixa.eof(); dao.Caixa.next()) {
            const QDateTime fechamento = MomentNotBeforeOpening(dao.CaixaEQC_ID.asLargeInt());
            dao.Caixa.edit();
            dao.CaixaEQC_DTHR_FECHAMENTO.set(fechamento);
            dao.Caixa.post();
        }
        tx.commit();
    } catch (...) {
        if (dao.Caixa.isActive())
            dao.Caixa.open();
        dao.Equipamento.open();
        throw;
    }
}

qint64 TTicketEquipamentoBC::GetCashId()
{
    requireEquipamento();
    TTicketEquipamentoDAO &dao = Persistence();
    return dao.FindIdCaixaAbertoByEquipamentoId(dao.EquipamentoEQP_ID.asLargeInt());
}

QDateTime TTicketEquipamentoBC::MomentNotBeforeOpening(qint64 pCaixaId)
{
    TTicketEquipamentoDAO &dao = Persistence();
    const QDateTime abertura = dao.FindAberturaCaixa(pCaixaId);
    bool moved = false;
    const QDateTime moment = dao.Connection().transactionTimeNotBefore(abertura, &moved).toDateTime();
    // One process-wide id. Calls for registers 7, 7, 8, 7 log on the first 7, on 8 and on the last
    // 7, because only a change of register logs again.
    static qint64 loggedCaixaId = 0;
    if (moved && loggedCaixaId != pCaixaId) {
        loggedCaixaId = pCaixaId;
        Log::warn(QStringLiteral("O relógio (%1) está antes da abertura do caixa %2 (%3): as movimentações do caixa "
                                 "recebem a data da abertura enquanto o relógio não a alcançar.")
                      .arg(FormatDateTimeBR(QDateTime::currentDateTime()), QString::number(pCaixaId),
                           FormatDateTimeBR(abertura)));
    }
    return moment;
}

// The item's id, register and time come from CaixaItem's after-insert defaults; only type, value
// and description are set here. The current Caixa row must therefore be the intended register.
void TTicketEquipamentoBC::addItem(int tipo, Currency valor, const QString &descricao)
{
    TTicketEquipamentoDAO &dao = Persistence();
    if (!dao.CaixaItem.isActive())
        dao.CaixaItem.open();
    bool posted = false;
    try {
        // The item's time is the transaction's, never before its register opened.
        Transaction tx(dao.Connection());
        // Called for its effect on the transaction time, which CaixaItem's after-insert handler
        // copies into ECI_DATAHORA. It must run before the insert below.
        MomentNotBeforeOpening(dao.CaixaEQC_ID.asLargeInt());
        {
            // Left pending, a refused item would be posted by the next one.
            RecordEditGuard item(dao.CaixaItem, RecordEditGuard::Insert);
            dao.CaixaItemECI_TIPO.set(tipo);
            dao.CaixaItemECI_VALOR.set(valor);
            dao.CaixaItemECI_DESCRICAO.set(descricao);
            item.post();
        }
        // Set only after the post. A failure before this point lets the guard drop the pending row
        // without a reread.
        posted = true;
        tx.commit();
    } catch (...) {
        // Posted but not committed, the item would show what the store does not hold.
        if (posted)
            dao.CaixaItem.open();
        throw;
    }
}

void TTicketEquipamentoBC::AddCredito(Currency pValor, const QString &pDescricao)
{
    addItem(ItemCredito, pValor, pDescricao);
}

void TTicketEquipamentoBC::AddDebito(Currency pValor, const QString &pDescricao)
{
    addItem(ItemDebito, pValor, pDescricao);
}

void TTicketEquipamentoBC::Save(const TicketEquipamentoRow &pRow)
{
    TTicketEquipamentoDAO &dao = Persistence();
    runInTransaction<ETicketEquipamentoBCException>(dao.Connection(), [&] {
        // On a terminal whose table was never loaded, the first Save reads it here, so the edit
        // lands on the existing row when there is one.
        if (!dao.Equipamento.isActive())
            dao.FecthAll(dao.Equipamento);
        // Inserts, with the equipment defaults, on an empty table.
        RecordEditGuard row(dao.Equipamento, RecordEditGuard::Edit);
        dao.EquipamentoEQP_ID.set(pRow.id);
        dao.EquipamentoEQP_NOME.set(pRow.nome);
        dao.EquipamentoEQP_SERIAL.set(pRow.serial);
        dao.EquipamentoEQP_APIKEY.set(pRow.apikey);
        // Set on an existing row too, so a stored row with EQP_EXCLUIDO set gets 0 again.
        dao.EquipamentoEQP_EXCLUIDO.set(0);
        row.post();
    });
}

void TTicketEquipamentoBC::SaveDescricao(const QString &pDescricao, int pCortesia)
{
    TTicketEquipamentoDAO &dao = Persistence();
    // Opens no transaction of its own; the guard posts at once, or within a transaction the caller
    // holds.
    RecordEditGuard row(dao.Equipamento, RecordEditGuard::Edit);
    dao.EquipamentoEQP_DESCRICAO.set(pDescricao);
    dao.EquipamentoEQP_CORTESIA.set(pCortesia);
    row.post();
}

} // namespace quil
