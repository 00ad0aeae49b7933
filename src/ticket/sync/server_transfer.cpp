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
                // One server transaction for the reads: a commit of its own costs a site's
                // server a disk write.
                Transaction tx(server.Persistence().Connection());
                RowIterator rows = server.Persistence().FindAllEventos();
                tx.commit();
                return rows;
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
            Transaction tx(source.Connection()); // one server commit for every read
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
            tx.commit();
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
    qint64 id; // the terminal's
    ServerVendaRow row;
};

// Sales committed together on the server: a commit each costs the server a disk flush, a
// batch this size a fraction of its inserts, and a failed batch is sent again row by row.
constexpr size_t VendaBatch = 500;

QString failureLine(qint64 vendaId, const QString &reason)
{
    return QStringLiteral("ID: ") + QString::number(vendaId) + QStringLiteral(" | ") + reason;
}

// Whether the server still answers after a failure: when it does not, the failure was the
// connection's, not the rows', and sending the rows one by one would only fail each again.
bool serverAnswers(SqlConnection &server)
{
    try {
        server.asValue(QStringLiteral("SELECT 1 FROM RDB$DATABASE"));
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

// The connection was lost during an upload: why, and the sales of the batch it hit.
struct EServerUploadInterrupted {
    QString reason;
    std::vector<qint64> unsent;
};

// Sends the sales of one register in batches, each committed on the server and then marked
// on the terminal; whether all went through. A batch the server refuses is rolled back and
// sent again row by row, so one bad row does not keep the others back; its failure goes to
// `failures`. A lost connection raises EServerUploadInterrupted.

bool uploadVendas(TServerFichaDAO &server, TTicketFichaDAO &terminal, const std::vector<VendaOffline> &vendas,
                  QStringList &failures, const std::function<void(qint64 marked)> &onMarked)
{
    SqlConnection &connection = server.Connection();
    bool complete = true;
    for (size_t from = 0; from < vendas.size(); from += VendaBatch) {
        const size_t to = std::min(vendas.size(), from + VendaBatch);
        std::vector<qint64> sent;
        try {
            Transaction tx(connection);
            for (size_t i = from; i < to; ++i)
                server.InsertVendaIfMissing(vendas[i].row);
            tx.commit();
            for (size_t i = from; i < to; ++i)
                sent.push_back(vendas[i].id);
        } catch (const std::exception &batchError) {
            if (!serverAnswers(connection)) {
                EServerUploadInterrupted interrupted{messageOf(batchError), {}};
                for (size_t i = from; i < to; ++i)
                    interrupted.unsent.push_back(vendas[i].id);
                throw interrupted;
            }
            for (size_t i = from; i < to; ++i) {
                try {
                    Transaction tx(connection);
                    server.InsertVendaIfMissing(vendas[i].row);
                    tx.commit();
                    sent.push_back(vendas[i].id);
                } catch (const std::exception &rowError) {
                    if (!serverAnswers(connection)) {
                        terminal.UpdateVendasToOnline(sent);
                        EServerUploadInterrupted interrupted{messageOf(rowError), {}};
                        for (size_t j = i; j < to; ++j)
                            interrupted.unsent.push_back(vendas[j].id);
                        throw interrupted;
                    }
                    complete = false;
                    failures << failureLine(vendas[i].id, messageOf(rowError));
                }
            }
        }
        // The marks follow the server's commit: a crash in between leaves rows the next run
        // finds on the server and only marks.
        terminal.UpdateVendasToOnline(sent);
        onMarked(qint64(sent.size()));
    }
    return complete;
}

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
        TTicketFichaDAO &vendas = m_ficha.Persistence();
        serverCaixa.OpenEmpty(serverCaixa.Caixa);
        QStringList failures;

        try {
            for (const CaixaOffline &caixa : caixas) {
                std::vector<ServerCaixaItemRow> itens;
                for (RowIterator item = dao.FindCaixaItens(caixa.id); item.hasNext();) {
                    const Field &dataHora = item.field(QStringLiteral("ECI_DATAHORA"));
                    itens.push_back({item.field(QStringLiteral("ECI_TIPO")).asInteger(),
                                     dataHora.isNull() ? SqlValue() : SqlValue(dataHora.asDateTime()),
                                     item.field(QStringLiteral("ECI_VALOR")).asCurrency(),
                                     item.field(QStringLiteral("ECI_DESCRICAO")).asString()});
                }

                // Not guarded: a register that cannot be written ends the upload. The look-up,
                // the key, the row and its items (float and withdrawals) share one server
                // commit: the server holds a register with its items or neither.
                Transaction tx(serverCaixa.Connection());
                qint64 serverCaixaId = serverCaixa.FindCaixaId(caixa.equipamentoId, caixa.eventoId, caixa.abertura);
                const bool held = serverCaixaId != 0;
                if (!held) {
                    RecordEditGuard row(serverCaixa.Caixa, RecordEditGuard::Insert);
                    serverCaixa.CaixaEQC_EQP_ID.set(caixa.equipamentoId);
                    serverCaixa.CaixaEQC_EVE_ID.set(caixa.eventoId);
                    serverCaixa.CaixaEQC_DTHR_ABERTURA.set(caixa.abertura);
                    serverCaixa.CaixaEQC_DTHR_FECHAMENTO.set(caixa.fechamento);
                    row.post();
                    serverCaixaId = serverCaixa.CaixaEQC_ID.asLargeInt();
                }
                // A register the server held already may hold its items too (a run that
                // committed and then lost its marks): only the missing ones are written.
                serverCaixa.InsertCaixaItens(serverCaixaId, itens, held);
                tx.commit();
                // The items are marked as soon as the server holds them, the register once its
                // sales are there too; the web upload then never sends them again.
                dao.UpdateCaixaItensToOnlineByCaixa(caixa.id);

                vendas.FilterVendasOfflineByCaixa(caixa.id);
                std::vector<VendaOffline> offline;
                for (vendas.Venda.first(); !vendas.Venda.eof(); vendas.Venda.next())
                    offline.push_back({vendas.VendaFVE_ID.asLargeInt(),
                                       {vendas.VendaFVE_FIC_ID.asLargeInt(), vendas.VendaFVE_VALOR.asCurrency(),
                                        vendas.VendaFVE_DTHR.value(), vendas.VendaFVE_EAN.asString(),
                                        vendas.VendaFVE_IMPRESSA.value(), vendas.VendaFVE_EQP_ID.asLargeInt(),
                                        serverCaixaId}});
                vendas.Venda.close();

                const auto marked = [&](qint64 n) { report(vendasName, vendasSent += n, vendasTotal); };
                if (uploadVendas(serverFicha.Persistence(), vendas, offline, failures, marked))
                    dao.UpdateCaixasToOnline({caixa.id});
            }
        } catch (const EServerUploadInterrupted &interrupted) {
            for (qint64 id : interrupted.unsent)
                failures << failureLine(id, interrupted.reason);
        }

        if (!failures.isEmpty())
            throw Exception(QStringLiteral("\nNão foi possível inserir no servidor:\n\n") + ListedFailures(failures)
                            + QStringLiteral("\n\n"));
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
