/*
 * Moves the terminal's data to and from the web service. Downloaded DTOs are turned into store
 * rows, and DownloadEventos replaces events and fichas together in one transaction. Each upload
 * reads offline rows in batches in id order and sends them through Deliver, which splits a request
 * the service refuses for its size or its contents. Only what the service took is marked online.
 * Refused records are collected into EWebRecordsRefused, and RunPastRefusals lets the later steps
 * run before raising all of them together. A guard object names the terminal's equipment key on
 * every send of an upload.
 */
#include "ticket/sync/web_transfer.h"

#include "base/call_log.h"
#include "base/log.h"
#include "base/sql_connection.h"
#include "shell/helpful.h"
#include "ticket/store/equipamento.h"
#include "ticket/sync/offline_rows.h"
#include "web/resource.h"

#include <algorithm>

namespace quil {

std::optional<TicketCategoriaRow> CategoriaRow(const std::optional<TCategoriaDTO> &pObj)
{
    if (!pObj)
        return std::nullopt;
    return TicketCategoriaRow{pObj->id, pObj->descricao};
}

std::optional<TicketOrganizadorRow> OrganizadorRow(const std::optional<TOrganizadorDTO> &pObj)
{
    if (!pObj)
        return std::nullopt;
    // Text that isNullText accepts gives an empty logo and is not decoded; the same rule applies
    // to the header text.
    const QByteArray logo = isNullText(pObj->impLogomarca) ? QByteArray() : Base64ToStream(pObj->impLogomarca);
    return TicketOrganizadorRow{pObj->id, pObj->nome, pObj->cpfCnpj, pObj->responsavel, pObj->email, pObj->fone,
                                isNullText(pObj->impCabecalho) ? QString() : pObj->impCabecalho, logo};
}

TicketFichaRow FichaRow(const TFichaDTO &pObj)
{
    // The image is decoded from base 64 unless isNullText holds. The vias start empty and are
    // filled below in the DTO's order.
    TicketFichaRow row{pObj.id, pObj.numero, pObj.descricao, pObj.vlr,
                       isNullText(pObj.img) ? QByteArray() : Base64ToStream(pObj.img), {}};
    for (const TFichaViaDTO &via : pObj.vias)
        row.vias.push_back({via.id, via.numero, via.descricao, via.valor});
    return row;
}

namespace {

template <class T>
std::optional<T> optionalOf(const QString &text, T (*parse)(const QString &))
{
    // Empty text gives no value and parse is never called. An event without an end date therefore
    // keeps dtFim empty instead of holding a parse of empty text.
    return text.isEmpty() ? std::nullopt : std::optional<T>(parse(text));
}

} // namespace

TicketEventoRow EventoRow(const TEventoDTO &pObj)
{
    TicketEventoRow row;
    row.id = pObj.id;
    row.categoria = CategoriaRow(pObj.categoria);
    row.organizador = OrganizadorRow(pObj.organizador);
    // The organizer's logo heads the event's tickets.
    row.logoCabecalho = row.organizador ? row.organizador->logo : QByteArray();
    row.nome = pObj.nome;
    row.descricao = pObj.descricao;
    row.local = pObj.local;
    row.cep = pObj.cep;
    row.endereco = pObj.endereco;
    row.complemento = pObj.complemento;
    row.bairro = pObj.bairro;
    row.cidade = pObj.cidade;
    row.endnro = pObj.endnro;
    row.uf = pObj.uf;
    row.situacao = pObj.situacao;
    row.dtInicio = optionalOf(pObj.dtInicio, StrToDateBR);
    row.hrInicio = optionalOf(pObj.hrInicio, StrToTimeBR);
    row.dtFim = optionalOf(pObj.dtFim, StrToDateBR);
    row.hrFim = optionalOf(pObj.hrFim, StrToTimeBR);
    // Every downloaded event is stored as active; only UpdateTodosParaExcluido in DownloadEventos
    // withdraws events.
    row.excluido = false;
    return row;
}

void SaveFichas(TTicketFichaBC &pFichas, const std::vector<TFichaDTO> &pObjList, qint64 pEventoId)
{
    // Each ficha is saved under the event id passed in, not under an id read from the ficha.
    for (const TFichaDTO &ficha : pObjList)
        pFichas.Save(FichaRow(ficha), pEventoId);
}

namespace {

// Events of the terminal's key; a 404 says the service assigns none.
std::vector<TEventoDTO> fetchEventos(const QString &apiKey)
{
    // Only a not-found answer counts as "no events"; any other error propagates, and
    // DownloadEventos wraps it in ETicketEventoBCException.
    try {
        return EventoResource()->FindAllByEquipamento(apiKey);
    } catch (const EQuilWebContentNotFound &) {
        return {};
    }
}

// Delivers the records [from, to) of a batch and marks those the service took. A request
// refused for its size (413) is halved, down to one record, and `batchSize` shrinks to
// the half for the rest of the run; one refused for its contents (400, 422) is halved
// until each refused record stands alone: the others are delivered, the refused stay
// offline and are listed in `refused`. Any other failure leaves the operation.
template <class Record, class Send, class MarkOnline, class Describe>
void Deliver(const OfflineBatch<Record> &batch, size_t from, size_t to, int &batchSize, QStringList &refused, Send &send,
             MarkOnline &markOnline, Describe &describe)
{
    // `from` and `to` index the parallel vectors batch.records and batch.ids, and callers pass
    // from < to.
    const size_t count = to - from;
    if (count > size_t(batchSize)) {
        // A smaller size passed since this batch was read.
        for (size_t start = from; start < to && refused.size() < WebUploadMaxRefused;) {
            const size_t end = std::min(to, start + size_t(batchSize));
            Deliver(batch, start, end, batchSize, refused, send, markOnline, describe);
            start = end;
        }
        return;
    }
    const auto split = [&] {
        // The first half takes the odd record. Example: count 5 starting at 10 gives middle 13, so
        // the halves are [10,13) and [13,15).
        const size_t middle = from + (count + 1) / 2;
        Deliver(batch, from, middle, batchSize, refused, send, markOnline, describe);
        if (refused.size() < WebUploadMaxRefused)
            Deliver(batch, middle, to, batchSize, refused, send, markOnline, describe);
    };
    try {
        // The whole batch is sent as it stands; a sub-range is copied into a vector of its own
        // first.
        if (count == batch.records.size())
            send(batch.records);
        else
            send(std::vector<Record>(batch.records.begin() + qsizetype(from), batch.records.begin() + qsizetype(to)));
    } catch (const EQuilWebTooLarge &) {
        // A single record that is too large cannot shrink any further, so its error leaves the
        // upload.
        if (count == 1)
            throw;
        // Only ever lowers batchSize. Example: 50 records refused for size set it to 25. The retry
        // of the same range then takes the chunking branch above, and a further size refusal
        // halves it again.
        batchSize = std::min(batchSize, int((count + 1) / 2));
        Deliver(batch, from, to, batchSize, refused, send, markOnline, describe);
        return;
    } catch (const EQuilWebRefused &e) {
        // Only bad-request and unprocessable answers are blamed on the records; any other status
        // ends the operation.
        if (e.status() != 400 && e.status() != 422)
            throw;
        // A lone refused record is listed with its description and the service's reason. It stays
        // offline because markOnline below is not reached.
        if (count == 1)
            refused << describe(batch.records[from], batch.ids[from]) + QStringLiteral(": ") + e.reason();
        else
            split();
        return;
    }
    // Reached only after send returned, so exactly the ids of this range are marked.
    markOnline(std::vector<qint64>(batch.ids.begin() + qsizetype(from), batch.ids.begin() + qsizetype(to)));
}

// Sends the offline rows of a kind in id order, in batches of at most `batchSize` records
// (Deliver may shrink it), each marked online once its own request went through (409
// included). A failed request raises its error and leaves that batch and the later ones
// offline; records the service refused raise EWebRecordsRefused at the end, after every
// other record was delivered (or after WebUploadMaxRefused refusals, which end the kind).
template <class Record, class Read, class Send, class MarkOnline, class Describe>
void UploadInBatches(int &batchSize, Read read, Send send, MarkOnline markOnline, Describe describe)
{
    // lastId is the keyset cursor: each read starts after the last id of the previous batch, so
    // marked and refused rows are not read again within the run.
    QStringList refused;
    qint64 lastId = 0;
    for (;;) {
        // Keeps the size this batch was read with. A batch shorter than it means the rows are
        // exhausted, even when Deliver shrank batchSize in the meantime.
        const int limit = batchSize;
        const OfflineBatch<Record> batch = read(lastId, limit);
        if (batch.ids.empty())
            break;
        Deliver(batch, 0, batch.ids.size(), batchSize, refused, send, markOnline, describe);
        // The run also ends at the refusal limit, leaving every later row offline and untried.
        if (refused.size() >= WebUploadMaxRefused || batch.ids.size() < size_t(limit))
            break;
        lastId = batch.ids.back();
    }
    if (!refused.isEmpty())
        throw EWebRecordsRefused(refused, refused.size() >= WebUploadMaxRefused);
}

// For one upload, the sends name the equipment of the rows they carry: the key of the
// terminal's equipment row, which "Ticket.ApiKey" may no longer match.
class SendingKeyOfTheRows {
public:
    SendingKeyOfTheRows()
    {
        // An empty key sets nothing, so the sends keep whatever key they would otherwise use.
        const QString key = TicketEquipamento::Instance().Persistence().EquipamentoEQP_APIKEY.asString();
        if (!key.isEmpty())
            SetSendingEquipamentoKey(key);
    }
    // Cleared on every exit, exceptions included, so sends after this upload no longer carry the
    // key.
    ~SendingKeyOfTheRows() { SetSendingEquipamentoKey(std::nullopt); }
    SendingKeyOfTheRows(const SendingKeyOfTheRows &) = delete;
    SendingKeyOfTheRows &operator=(const SendingKeyOfTheRows &) = delete;
};

QString refusedText(const QStringList &lines, bool stopped)
{
    // Example: three lines, not stopped, read "recusou 3 registro(s), que continuam pendentes; os
    // demais foram enviados:" followed by the listed lines. A stopped run drops the "demais"
    // clause and adds the note about the limit.
    QString text = QStringLiteral("O servidor web recusou %1 registro(s), que continuam pendentes").arg(lines.size())
        + (stopped ? QStringLiteral(":\n\n") : QStringLiteral("; os demais foram enviados:\n\n")) + ListedFailures(lines);
    if (stopped)
        text += QStringLiteral("\n\nO envio parou depois de %1 recusas; os registros seguintes não foram tentados e continuam pendentes.")
                    .arg(WebUploadMaxRefused);
    return text;
}

} // namespace

EWebRecordsRefused::EWebRecordsRefused(const QStringList &lines, bool stopped)
    : EQuilWebException(refusedText(lines, stopped))
    , m_lines(lines)
    , m_stopped(stopped)
{
}

void RunPastRefusals(std::initializer_list<std::function<void()>> steps)
{
    QStringList refused;
    bool stopped = false;
    // Each step runs even after an earlier one had records refused. Only EWebRecordsRefused is
    // caught, so any other error ends the steps at once and the refusals collected so far are
    // lost.
    for (const std::function<void()> &step : steps) {
        try {
            step();
        } catch (const EWebRecordsRefused &e) {
            refused += e.lines();
            // Stays true once any step stopped at the refusal limit.
            stopped = stopped || e.stopped();
        }
    }
    if (!refused.isEmpty())
        throw EWebRecordsRefused(refused, stopped);
}

void TWebTransfer::DownloadEventos()
{
    // Fetch errors are wrapped before the transaction begins, so a failed download changes no row.
    callLogged(m_evento, "WebDownload", {}, [&] {
        std::vector<TEventoDTO> eventos;
        try {
            const QString apiKey = TicketEquipamento::Instance().Persistence().EquipamentoEQP_APIKEY.asString();
            eventos = fetchEventos(apiKey);
        } catch (const std::exception &e) {
            throw ETicketEventoBCException(messageOf(e));
        }

        TTicketEventoDAO &dao = m_evento.Persistence();
        // Withdrawing every event and ficha and saving the fetched ones run in one transaction,
        // whose errors surface as ETicketEventoBCException. A not-found answer gives an empty
        // list, which leaves everything withdrawn.
        runInTransaction<ETicketEventoBCException>(dao.Connection(), [&] {
            dao.UpdateTodosParaExcluido();
            m_evento.TicketFichaBC().Persistence().UpdateFichasToExcluidas();
            for (const TEventoDTO &evento : eventos) {
                m_evento.Save(EventoRow(evento));
                SaveFichas(m_evento.TicketFichaBC(), evento.fichas, evento.id);
            }
        });
    });
}

void TWebTransfer::UploadCaixas()
{
    callLogged(m_equipamento, "WebUpload", {}, [&] {
        TTicketEquipamentoDAO &dao = m_equipamento.Persistence();
        // Declared before the resource and the batches, so every send of this upload carries the
        // equipment row's key.
        const SendingKeyOfTheRows sendingKey;
        const std::unique_ptr<IEquipamentoResource> resource = EquipamentoResource();
        UploadInBatches<TEquipamentoCaixaDTO>(
            m_batchSize,
            [&](qint64 lastId, int limit) {
                // The filter fills the DAO's Caixa dataset with at most `limit` offline registers
                // after lastId. The loop copies them into DTOs, with their ids kept in parallel.
                dao.FilterCaixasOfflineForWeb(lastId, limit);
                OfflineBatch<TEquipamentoCaixaDTO> batch;
                for (dao.Caixa.first(); !dao.Caixa.eof(); dao.Caixa.next()) {
                    TEquipamentoCaixaDTO &caixa = batch.records.emplace_back();
                    caixa.eventoId = dao.CaixaEQC_EVE_ID.asLargeInt();
                    caixa.equipamentoId = dao.CaixaEQC_EQP_ID.asLargeInt();
                    caixa.dtHrAbertura = DateTimeBR(dao.CaixaEQC_DTHR_ABERTURA);
                    caixa.dtHrFechamento = DateTimeBR(dao.CaixaEQC_DTHR_FECHAMENTO);
                    batch.ids.push_back(dao.CaixaEQC_ID.asLargeInt());
                }
                return batch;
            },
            [&](const std::vector<TEquipamentoCaixaDTO> &caixas) { resource->SendCaixa(caixas); },
            [&](const std::vector<qint64> &ids) { dao.UpdateCaixasToOnline(ids); },
            [](const TEquipamentoCaixaDTO &caixa, qint64 id) {
                // The local id and the opening time let the operator find the refused register.
                return QStringLiteral("Caixa %1 (aberto em %2)").arg(QString::number(id), caixa.dtHrAbertura);
            });
    });
}

void TWebTransfer::UploadCaixaItens()
{
    callLogged(m_equipamento, "WebUploadItens", {}, [&] {
        TTicketEquipamentoDAO &dao = m_equipamento.Persistence();
        const SendingKeyOfTheRows sendingKey;
        const std::unique_ptr<IEquipamentoResource> resource = EquipamentoResource();
        try {
            // Items are uploaded after their registers, because the service needs each register
            // first.
            UploadInBatches<TEquipamentoCaixaItemDTO>(
                m_batchSize,
                [&](qint64 lastId, int limit) {
                    OfflineBatch<TEquipamentoCaixaItemDTO> batch;
                    for (RowIterator row = dao.FindCaixaItensOffline(lastId, limit); row.hasNext();) {
                        TEquipamentoCaixaItemDTO &item = batch.records.emplace_back();
                        item.equipamentoId = row.field(QStringLiteral("EQC_EQP_ID")).asLargeInt();
                        item.dtHrAbertura = DateTimeBR(row.field(QStringLiteral("EQC_DTHR_ABERTURA")));
                        item.tipo = row.field(QStringLiteral("ECI_TIPO")).asInteger();
                        const Field &dataHora = row.field(QStringLiteral("ECI_DATAHORA"));
                        // A null ECI_DATAHORA is sent as empty text and is not formatted.
                        item.dataHora = dataHora.isNull() ? QString() : DateTimeBR(dataHora);
                        item.valor = row.field(QStringLiteral("ECI_VALOR")).asCurrency();
                        item.descricao = row.field(QStringLiteral("ECI_DESCRICAO")).asString();
                        batch.ids.push_back(row.field(QStringLiteral("ECI_ID")).asLargeInt());
                    }
                    return batch;
                },
                [&](const std::vector<TEquipamentoCaixaItemDTO> &itens) { resource->SendCaixaItens(itens); },
                [&](const std::vector<qint64> &ids) { dao.UpdateCaixaItensToOnline(ids); },
                [](const TEquipamentoCaixaItemDTO &item, qint64 id) {
                    return QStringLiteral("Movimentação %1 do caixa aberto em %2").arg(QString::number(id), item.dtHrAbertura);
                });
        } catch (const EQuilWebContentNotFound &) {
            // A service of an earlier version: the rest of the run is not held back, and the
            // items wait for a service that takes them.
            Log::warn(QStringLiteral("TTicketEquipamentoBC.WebUploadItens: o servidor web não recebe movimentações de caixa "
                                     "(HTTP 404); a abertura e as retiradas continuam pendentes no terminal."));
        }
    });
}

void TWebTransfer::UploadFichas()
{
    // Sales go before reprints, and reprints are still tried when sales were refused; the refusals
    // of both are raised once, together.
    callLogged(m_ficha, "WebUpload", {}, [&] { RunPastRefusals({[&] { UploadVendas(); }, [&] { UploadReimpressoes(); }}); });
}

void TWebTransfer::UploadVendas()
{
    TTicketFichaDAO &dao = m_ficha.Persistence();
    const SendingKeyOfTheRows sendingKey;
    const std::unique_ptr<IFichaResource> resource = FichaResource();
    // Counted only when progress is reported; a total of 0 produces no reports at all.
    const qint64 total = m_progress ? dao.CountVendasOffline() : 0;
    qint64 sent = 0;
    // The first report shows 0 of total before anything is sent.
    if (m_progress && total > 0)
        m_progress(QStringLiteral("vendas"), 0, total);
    UploadInBatches<TFichaVendaDTO>(
        m_batchSize,
        [&](qint64 lastId, int limit) {
            dao.FilterVendasOfflineForWeb(lastId, limit);
            OfflineBatch<TFichaVendaDTO> batch;
            batch.records.reserve(size_t(limit));
            for (dao.Venda.first(); !dao.Venda.eof(); dao.Venda.next()) {
                TFichaVendaDTO &venda = batch.records.emplace_back();
                venda.eventoId = dao.VendaFIC_EVE_ID.asLargeInt();
                venda.fichaId = dao.VendaFVE_FIC_ID.asLargeInt();
                venda.valor = dao.VendaFVE_VALOR.asCurrency();
                venda.dtHr = DateTimeBR(dao.VendaFVE_DTHR);
                venda.ean = dao.VendaFVE_EAN.asString();
                venda.equipamentoId = dao.VendaFVE_EQP_ID.asLargeInt();
                batch.ids.push_back(dao.VendaFVE_ID.asLargeInt());
            }
            dao.Venda.close();
            return batch;
        },
        [&](const std::vector<TFichaVendaDTO> &vendas) { resource->Send(vendas); },
        [&](const std::vector<qint64> &ids) {
            dao.UpdateVendasToOnline(ids);
            // `sent` grows only by the ids actually marked, so refused sales never count. Example:
            // with 2,464 sales and 3 refused, the last report is 2,461 of 2,464.
            sent += qint64(ids.size());
            if (m_progress)
                m_progress(QStringLiteral("vendas"), sent, total);
        },
        [](const TFichaVendaDTO &venda, qint64) { return QStringLiteral("Venda %1 (%2)").arg(venda.ean, venda.dtHr); });
}

void TWebTransfer::UploadReimpressoes()
{
    TTicketFichaDAO &dao = m_ficha.Persistence();
    const SendingKeyOfTheRows sendingKey;
    const std::unique_ptr<IFichaReimpressaoResource> resource = FichaReimpressaoResource();
    UploadInBatches<TFichaReimpressaoDTO>(
        m_batchSize,
        [&](qint64 lastId, int limit) {
            dao.FilterReimpressoesOfflineForWeb(lastId, limit);
            // TakeReimpressoes builds the batch, records and ids, from the rows the filter just
            // selected.
            return TakeReimpressoes(dao);
        },
        [&](const std::vector<TFichaReimpressaoDTO> &reimpressoes) { resource->Send(reimpressoes); },
        [&](const std::vector<qint64> &ids) { dao.UpdateReimpressoesToOnline(ids); },
        [](const TFichaReimpressaoDTO &reimpressao, qint64) {
            return QStringLiteral("Reimpressão da ficha %1 (%2)").arg(QString::number(reimpressao.fichaId), reimpressao.dataHora);
        });
}

} // namespace quil
