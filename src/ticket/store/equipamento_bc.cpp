#include "ticket/store/equipamento_bc.h"

#include "base/call_log.h"
#include "base/sql_connection.h"
#include "server/equipamento_bc.h"
#include "server/ficha_bc.h"
#include "shell/helpful.h"
#include "ticket/store/ficha_bc.h"
#include "web/resource.h"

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

void TTicketEquipamentoBC::WebUpload()
{
    callLogged(*this, "WebUpload", {}, [&] {
        TTicketEquipamentoDAO &dao = Persistence();
        const std::unique_ptr<IEquipamentoResource> resource = EquipamentoResource();
        qint64 lastId = 0;
        for (;;) {
            dao.FilterCaixasOfflineForWeb(lastId, WebUploadBatchSize);
            std::vector<TEquipamentoCaixaDTO> caixas;
            std::vector<qint64> ids;
            for (dao.Caixa.first(); !dao.Caixa.eof(); dao.Caixa.next()) {
                TEquipamentoCaixaDTO &caixa = caixas.emplace_back();
                caixa.eventoId = dao.CaixaEQC_EVE_ID.asLargeInt();
                caixa.equipamentoId = dao.CaixaEQC_EQP_ID.asLargeInt();
                caixa.dtHrAbertura = DateTimeBR(dao.CaixaEQC_DTHR_ABERTURA);
                caixa.dtHrFechamento = DateTimeBR(dao.CaixaEQC_DTHR_FECHAMENTO);
                ids.push_back(dao.CaixaEQC_ID.asLargeInt());
            }
            if (ids.empty())
                break;
            resource->SendCaixa(caixas);
            dao.UpdateCaixasToOnline(ids);
            if (ids.size() < size_t(WebUploadBatchSize))
                break;
            lastId = ids.back();
        }
    });
}

namespace {

struct CaixaOffline {
    qint64 id;
    qint64 equipamentoId;
    qint64 eventoId;
    QDateTime abertura;
    SqlValue fechamento;
};

struct VendaOffline {
    qint64 id;
    qint64 fichaId;
    Currency valor;
    SqlValue dthr;
    QString ean;
    SqlValue impressa;
    qint64 equipamentoId;
};

} // namespace

void TTicketEquipamentoBC::ServerUpload()
{
    callLogged(*this, "ServerUpload", {}, [&] {
        TTicketEquipamentoDAO &dao = Persistence();
        dao.FilterCaixasOffline();
        std::vector<CaixaOffline> caixas;
        for (dao.Caixa.first(); !dao.Caixa.eof(); dao.Caixa.next())
            caixas.push_back({dao.CaixaEQC_ID.asLargeInt(), dao.CaixaEQC_EQP_ID.asLargeInt(),
                              dao.CaixaEQC_EVE_ID.asLargeInt(), dao.CaixaEQC_DTHR_ABERTURA.asDateTime(),
                              dao.CaixaEQC_DTHR_FECHAMENTO.value()});
        if (caixas.empty())
            return;

        TServerEquipamentoBC serverEquipamento;
        TTicketFichaBC ticketFicha;
        TServerFichaBC serverFicha;
        TServerEquipamentoDAO &serverCaixa = serverEquipamento.Persistence();
        TServerFichaDAO &serverVenda = serverFicha.Persistence();
        TTicketFichaDAO &vendas = ticketFicha.Persistence();
        serverCaixa.OpenEmpty(serverCaixa.Caixa);
        serverVenda.OpenEmpty(serverVenda.Venda);
        QString erros;

        for (const CaixaOffline &caixa : caixas) {
            // Not guarded: a register that cannot be written ends the upload.
            qint64 serverCaixaId = serverCaixa.FindCaixaId(caixa.equipamentoId, caixa.eventoId, caixa.abertura);
            if (serverCaixaId == 0) {
                serverCaixa.Caixa.insert();
                try {
                    serverCaixa.CaixaEQC_EQP_ID.set(caixa.equipamentoId);
                    serverCaixa.CaixaEQC_EVE_ID.set(caixa.eventoId);
                    serverCaixa.CaixaEQC_DTHR_ABERTURA.set(caixa.abertura);
                    serverCaixa.CaixaEQC_DTHR_FECHAMENTO.set(caixa.fechamento);
                    serverCaixa.Caixa.post();
                } catch (...) {
                    serverCaixa.Caixa.cancel();
                    throw;
                }
                serverCaixaId = serverCaixa.CaixaEQC_ID.asLargeInt();
            }

            vendas.FilterVendasOfflineByCaixa(caixa.id);
            std::vector<VendaOffline> offline;
            for (vendas.Venda.first(); !vendas.Venda.eof(); vendas.Venda.next())
                offline.push_back({vendas.VendaFVE_ID.asLargeInt(), vendas.VendaFVE_FIC_ID.asLargeInt(),
                                   vendas.VendaFVE_VALOR.asCurrency(), vendas.VendaFVE_DTHR.value(),
                                   vendas.VendaFVE_EAN.asString(), vendas.VendaFVE_IMPRESSA.value(),
                                   vendas.VendaFVE_EQP_ID.asLargeInt()});
            vendas.Venda.close();

            bool caixaCompleta = true;
            for (const VendaOffline &venda : offline) {
                try {
                    if (!serverVenda.ExistsVenda(venda.ean, venda.equipamentoId)) {
                        serverVenda.Venda.insert();
                        try {
                            serverVenda.VendaFVE_FIC_ID.set(venda.fichaId);
                            serverVenda.VendaFVE_VALOR.set(venda.valor);
                            serverVenda.VendaFVE_DTHR.set(venda.dthr);
                            serverVenda.VendaFVE_EAN.set(venda.ean);
                            serverVenda.VendaFVE_IMPRESSA.set(venda.impressa);
                            serverVenda.VendaFVE_EQP_ID.set(venda.equipamentoId);
                            serverVenda.VendaFVE_EQC_ID.set(serverCaixaId);
                            serverVenda.Venda.post();
                        } catch (...) {
                            // Left pending, the refused row would be posted with the next sale.
                            serverVenda.Venda.cancel();
                            throw;
                        }
                    }
                    vendas.UpdateVendasToOnline({venda.id});
                } catch (const std::exception &e) {
                    caixaCompleta = false;
                    erros += QStringLiteral("ID: ") + QString::number(venda.id) + QStringLiteral(" | ") + messageOf(e)
                        + QStringLiteral("\n\n");
                }
            }
            if (caixaCompleta)
                dao.UpdateCaixasToOnline({caixa.id});
        }

        if (!erros.isEmpty())
            throw Exception(QStringLiteral("\nNão foi possível inserir no servidor:\n\n") + erros);
    });
}

} // namespace quil
