#include "ticket/sync/server_transfer.h"

#include "base/call_log.h"
#include "base/sql_connection.h"
#include "server/equipamento_bc.h"
#include "server/evento_bc.h"
#include "server/ficha_bc.h"
#include "server/reimpressao_bc.h"
#include "shell/helpful.h"
#include "ticket/sync/offline_rows.h"

#include <QDateTime>

namespace quil {

namespace {

// A server DATE as the terminal keeps it: the date editors' empty value is no date.
std::optional<QDate> serverDate(const Field &field)
{
    if (field.isNull())
        return std::nullopt;
    const QDate date = field.asDate();
    return IsNullDate(date.startOfDay()) ? std::nullopt : std::optional<QDate>(date);
}

std::optional<QTime> serverTime(const Field &field)
{
    return field.isNull() ? std::nullopt : std::optional<QTime>(field.asTime());
}

// The event the server's event query stands on, with its category and organizer.
TicketEventoRow serverEvento(RowIterator &evento)
{
    const auto field = [&](const char *column) -> Field & { return evento.field(QString::fromLatin1(column)); };
    const auto text = [&](const char *column) { return field(column).asString(); };

    TicketEventoRow row;
    row.id = field("EVE_ID").asLargeInt();
    if (const qint64 categoriaId = field("EVE_CAT_ID").asLargeInt(); categoriaId > 0)
        row.categoria = TicketCategoriaRow{categoriaId, text("CAT_DESCRICAO")};
    if (const qint64 organizadorId = field("EVE_ORG_ID").asLargeInt(); organizadorId > 0)
        row.organizador = TicketOrganizadorRow{organizadorId,        text("ORG_NOME"),  text("ORG_CPFCNPJ"),
                                               text("ORG_RESPONSAVEL"), text("ORG_EMAIL"), text("ORG_FONE"),
                                               text("ORG_CABECALHO"),   field("ORG_LOGO_CABECALHO").asBytes()};
    row.nome = text("EVE_NOME");
    row.descricao = text("EVE_DESCRICAO");
    row.dtInicio = serverDate(field("EVE_DT_INICIO"));
    row.hrInicio = serverTime(field("EVE_HR_INICIO"));
    row.dtFim = serverDate(field("EVE_DT_FIM"));
    row.hrFim = serverTime(field("EVE_HR_FIM"));
    row.local = text("EVE_LOCAL");
    row.cep = text("EVE_CEP");
    row.endereco = text("EVE_ENDERECO");
    row.complemento = text("EVE_COMPLEMENTO");
    row.bairro = text("EVE_BAIRRO");
    row.cidade = text("EVE_CIDADE");
    row.endnro = text("EVE_ENDNRO");
    row.uf = text("EVE_UF");
    row.situacao = text("EVE_SITUACAO");
    row.excluido = field("EVE_EXCLUIDO").asInteger() != 0;
    return row;
}

} // namespace

void TServerTransfer::DownloadEventos()
{
    callLogged(m_evento, "ServerDownload", {}, [&] {
        TServerEventoBC server;
        RowIterator eventos = [&] {
            try {
                return server.Persistence().FindAllEventos();
            } catch (const std::exception &e) {
                throw ETicketEventoBCException(messageOf(e));
            }
        }();
        // The withdrawal joins the transaction: an error leaves the catalogue as it was.
        TTicketEventoDAO &dao = m_evento.Persistence();
        runInTransaction<ETicketEventoBCException>(dao.Connection(), [&] {
            dao.UpdateTodosParaExcluido();
            while (eventos.hasNext())
                m_evento.Save(serverEvento(eventos));
        });
    });
}

void TServerTransfer::DownloadFichas()
{
    callLogged(m_ficha, "ServerDownload", {}, [&] {
        std::vector<TicketFichaRow> fichas;
        std::vector<qint64> eventos;
        try {
            TServerFichaBC server;
            TServerFichaDAO &source = server.Persistence();
            source.FilterFichasEventosAbertos();
            for (source.Ficha.first(); !source.Ficha.eof(); source.Ficha.next()) {
                TicketFichaRow &ficha = fichas.emplace_back();
                ficha.id = source.FichaFIC_ID.asLargeInt();
                ficha.numero = source.FichaFIC_NUMERO.asLargeInt();
                ficha.descricao = source.FichaFIC_DESCRICAO.asString();
                ficha.valor = source.FichaFIC_VALOR.asCurrency();
                ficha.img = source.FichaFIC_IMG.asBytes();
                ficha.excluido = source.FichaFIC_EXCLUIDO.asInteger();
                eventos.push_back(source.FichaFIC_EVE_ID.asLargeInt());
            }
            for (TicketFichaRow &ficha : fichas) {
                source.FilterViasByFichaId(ficha.id);
                for (source.Via.first(); !source.Via.eof(); source.Via.next())
                    ficha.vias.push_back({source.ViaFIV_ID.asLargeInt(), source.ViaFIV_NUMERO.asLargeInt(),
                                          source.ViaFIV_DESCRICAO.asString(), source.ViaFIV_VALOR.asCurrency()});
            }
        } catch (const std::exception &e) {
            throw ETicketFichaBCException(messageOf(e));
        }

        TTicketFichaDAO &dao = m_ficha.Persistence();
        if (fichas.empty()) {
            runInTransaction<ETicketFichaBCException>(dao.Connection(), [&] { dao.UpdateFichasToExcluidas(); });
            throw ETicketFichaBCException(QStringLiteral("ATENÇÃO! Nenhuma ficha foi localizada no servidor!"));
        }
        // The withdrawal joins the transaction: an error leaves the catalogue as it was.
        runInTransaction<ETicketFichaBCException>(dao.Connection(), [&] {
            dao.UpdateFichasToExcluidas();
            for (size_t i = 0; i < fichas.size(); ++i)
                m_ficha.Save(fichas[i], eventos[i]);
        });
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

void TServerTransfer::UploadCaixas()
{
    callLogged(m_equipamento, "ServerUpload", {}, [&] {
        TTicketEquipamentoDAO &dao = m_equipamento.Persistence();
        dao.FilterCaixasOffline();
        std::vector<CaixaOffline> caixas;
        for (dao.Caixa.first(); !dao.Caixa.eof(); dao.Caixa.next())
            caixas.push_back({dao.CaixaEQC_ID.asLargeInt(), dao.CaixaEQC_EQP_ID.asLargeInt(),
                              dao.CaixaEQC_EVE_ID.asLargeInt(), dao.CaixaEQC_DTHR_ABERTURA.asDateTime(),
                              dao.CaixaEQC_DTHR_FECHAMENTO.value()});
        if (caixas.empty())
            return;
        const QString vendasName = QStringLiteral("vendas");
        qint64 vendasTotal = 0;
        qint64 vendasSent = 0;
        for (const CaixaOffline &caixa : caixas)
            vendasTotal += m_ficha.Persistence().Connection().asInteger(
                QStringLiteral("SELECT COUNT(*) FROM FICHA_VENDA WHERE FVE_ONLINE = 0 AND FVE_EQC_ID = ?"), {caixa.id});
        report(vendasName, 0, vendasTotal);

        TServerEquipamentoBC serverEquipamento;
        TServerFichaBC serverFicha;
        TServerEquipamentoDAO &serverCaixa = serverEquipamento.Persistence();
        TServerFichaDAO &serverVenda = serverFicha.Persistence();
        TTicketFichaDAO &vendas = m_ficha.Persistence();
        serverCaixa.OpenEmpty(serverCaixa.Caixa);
        serverVenda.OpenEmpty(serverVenda.Venda);
        QString erros;

        for (const CaixaOffline &caixa : caixas) {
            // Not guarded: a register that cannot be written ends the upload.
            qint64 serverCaixaId = serverCaixa.FindCaixaId(caixa.equipamentoId, caixa.eventoId, caixa.abertura);
            if (serverCaixaId == 0) {
                RecordEditGuard row(serverCaixa.Caixa, RecordEditGuard::Insert);
                serverCaixa.CaixaEQC_EQP_ID.set(caixa.equipamentoId);
                serverCaixa.CaixaEQC_EVE_ID.set(caixa.eventoId);
                serverCaixa.CaixaEQC_DTHR_ABERTURA.set(caixa.abertura);
                serverCaixa.CaixaEQC_DTHR_FECHAMENTO.set(caixa.fechamento);
                row.post();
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
                    if (!serverVenda.ExistsVenda(venda.ean, venda.equipamentoId, venda.fichaId)) {
                        // Left pending, a refused row would be posted with the next sale.
                        RecordEditGuard row(serverVenda.Venda, RecordEditGuard::Insert);
                        serverVenda.VendaFVE_FIC_ID.set(venda.fichaId);
                        serverVenda.VendaFVE_VALOR.set(venda.valor);
                        serverVenda.VendaFVE_DTHR.set(venda.dthr);
                        serverVenda.VendaFVE_EAN.set(venda.ean);
                        serverVenda.VendaFVE_IMPRESSA.set(venda.impressa);
                        serverVenda.VendaFVE_EQP_ID.set(venda.equipamentoId);
                        serverVenda.VendaFVE_EQC_ID.set(serverCaixaId);
                        row.post();
                    }
                    vendas.UpdateVendasToOnline({venda.id});
                    report(vendasName, ++vendasSent, vendasTotal);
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

void TServerTransfer::UploadReimpressoes()
{
    callLogged(m_ficha, "ServerUpload", {}, [&] {
        TTicketFichaDAO &dao = m_ficha.Persistence();
        dao.FilterReimpressoesOfflineForWeb();
        const OfflineBatch<TFichaReimpressaoDTO> reimpressoes = TakeReimpressoes(dao);
        if (reimpressoes.ids.empty())
            return;
        const qint64 total = qint64(reimpressoes.ids.size());
        report(QStringLiteral("reimpressões"), 0, total);
        {
            // All or none, so a run that fails half-way does not leave rows the next run
            // sends again.
            TServerReimpressaoBC server;
            Transaction tx(server.Persistence().Connection());
            server.Save(reimpressoes.records);
            tx.commit();
        }
        dao.UpdateReimpressoesToOnline(reimpressoes.ids);
        report(QStringLiteral("reimpressões"), total, total);
    });
}

} // namespace quil
