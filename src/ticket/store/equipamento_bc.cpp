#include "ticket/store/equipamento_bc.h"

#include "base/call_log.h"
#include "base/sql_connection.h"

#include <QDateTime>

namespace quil {

void TTicketEquipamentoBC::requireEquipamento() const
{
    const RecordSet &equipamento = Persistence().Equipamento;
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

        dao.FilterCaixasAbertosByEquipamentoId(dao.EquipamentoEQP_ID.asLargeInt());
        for (dao.Caixa.first(); !dao.Caixa.eof(); dao.Caixa.next()) {
            dao.Caixa.edit();
            dao.CaixaEQC_DTHR_FECHAMENTO.set(QDateTime::currentDateTime());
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

void TTicketEquipamentoBC::addItem(int tipo, Currency valor, const QString &descricao)
{
    TTicketEquipamentoDAO &dao = Persistence();
    if (!dao.CaixaItem.isActive())
        dao.CaixaItem.open();
    dao.CaixaItem.insert();
    try {
        dao.CaixaItemECI_TIPO.set(tipo);
        dao.CaixaItemECI_VALOR.set(valor);
        dao.CaixaItemECI_DESCRICAO.set(descricao);
        dao.CaixaItem.post();
    } catch (...) {
        // Left pending, the refused item would be posted by the next one.
        dao.CaixaItem.cancel();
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
    try {
        runInTransaction<ETicketEquipamentoBCException>(dao.Connection(), [&] {
            if (!dao.Equipamento.isActive())
                dao.FecthAll(dao.Equipamento);
            dao.Equipamento.edit(); // inserts, with the equipment defaults, on an empty table
            dao.EquipamentoEQP_ID.set(pRow.id);
            dao.EquipamentoEQP_NOME.set(pRow.nome);
            dao.EquipamentoEQP_SERIAL.set(pRow.serial);
            dao.EquipamentoEQP_APIKEY.set(pRow.apikey);
            dao.EquipamentoEQP_EXCLUIDO.set(0);
            dao.Equipamento.post();
        });
    } catch (const ETicketEquipamentoBCException &) {
        // The row that failed to post must not be posted later by a navigation.
        dao.Equipamento.cancel();
        throw;
    }
}

void TTicketEquipamentoBC::SaveDescricao(const QString &pDescricao, int pCortesia)
{
    TTicketEquipamentoDAO &dao = Persistence();
    try {
        dao.Equipamento.edit();
        dao.EquipamentoEQP_DESCRICAO.set(pDescricao);
        dao.EquipamentoEQP_CORTESIA.set(pCortesia);
        dao.Equipamento.post();
    } catch (...) {
        dao.Equipamento.cancel();
        throw;
    }
}

} // namespace quil
