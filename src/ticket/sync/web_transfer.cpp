#include "ticket/sync/web_transfer.h"

#include "base/call_log.h"
#include "base/sql_connection.h"
#include "shell/helpful.h"
#include "ticket/store/equipamento.h"
#include "ticket/sync/offline_rows.h"
#include "web/resource.h"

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
    const QByteArray logo = isNullText(pObj->impLogomarca) ? QByteArray() : Base64ToStream(pObj->impLogomarca);
    return TicketOrganizadorRow{pObj->id, pObj->nome, pObj->cpfCnpj, pObj->responsavel, pObj->email, pObj->fone,
                                isNullText(pObj->impCabecalho) ? QString() : pObj->impCabecalho, logo};
}

TicketFichaRow FichaRow(const TFichaDTO &pObj)
{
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
    row.excluido = false;
    return row;
}

void SaveFichas(TTicketFichaBC &pFichas, const std::vector<TFichaDTO> &pObjList, qint64 pEventoId)
{
    for (const TFichaDTO &ficha : pObjList)
        pFichas.Save(FichaRow(ficha), pEventoId);
}

namespace {

// Events of the terminal's key; a 404 says the service assigns none.
std::vector<TEventoDTO> fetchEventos(const QString &apiKey)
{
    try {
        return EventoResource()->FindAllByEquipamento(apiKey);
    } catch (const EQuilWebContentNotFound &) {
        return {};
    }
}

// Sends the offline rows of a kind in id order, at most WebUploadBatchSize a request,
// and marks each batch online once its own request went through (409 included). A failed
// request raises its error and leaves that batch and the later ones offline.
template <class Record, class Read, class Send, class MarkOnline>
void UploadInBatches(Read read, Send send, MarkOnline markOnline)
{
    qint64 lastId = 0;
    for (;;) {
        const OfflineBatch<Record> batch = read(lastId);
        if (batch.ids.empty())
            return;
        send(batch.records);
        markOnline(batch.ids);
        if (batch.ids.size() < size_t(WebUploadBatchSize))
            return;
        lastId = batch.ids.back();
    }
}

// For one upload, the sends name the equipment of the rows they carry: the key of the
// terminal's equipment row, which "Ticket.ApiKey" may no longer match.
class SendingKeyOfTheRows {
public:
    SendingKeyOfTheRows()
    {
        const QString key = TicketEquipamento::Instance().Persistence().EquipamentoEQP_APIKEY.asString();
        if (!key.isEmpty())
            SetSendingEquipamentoKey(key);
    }
    ~SendingKeyOfTheRows() { SetSendingEquipamentoKey(std::nullopt); }
    SendingKeyOfTheRows(const SendingKeyOfTheRows &) = delete;
    SendingKeyOfTheRows &operator=(const SendingKeyOfTheRows &) = delete;
};

} // namespace

void TWebTransfer::DownloadEventos()
{
    callLogged(m_evento, "WebDownload", {}, [&] {
        std::vector<TEventoDTO> eventos;
        try {
            const QString apiKey = TicketEquipamento::Instance().Persistence().EquipamentoEQP_APIKEY.asString();
            eventos = fetchEventos(apiKey);
        } catch (const std::exception &e) {
            throw ETicketEventoBCException(messageOf(e));
        }

        TTicketEventoDAO &dao = m_evento.Persistence();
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
        const SendingKeyOfTheRows sendingKey;
        const std::unique_ptr<IEquipamentoResource> resource = EquipamentoResource();
        UploadInBatches<TEquipamentoCaixaDTO>(
            [&](qint64 lastId) {
                dao.FilterCaixasOfflineForWeb(lastId, WebUploadBatchSize);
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
            [&](const std::vector<qint64> &ids) { dao.UpdateCaixasToOnline(ids); });
    });
}

void TWebTransfer::UploadFichas()
{
    callLogged(m_ficha, "WebUpload", {}, [&] {
        UploadVendas();
        UploadReimpressoes();
    });
}

void TWebTransfer::UploadVendas()
{
    TTicketFichaDAO &dao = m_ficha.Persistence();
    const SendingKeyOfTheRows sendingKey;
    const std::unique_ptr<IFichaResource> resource = FichaResource();
    UploadInBatches<TFichaVendaDTO>(
        [&](qint64 lastId) {
            dao.FilterVendasOfflineForWeb(lastId, WebUploadBatchSize);
            OfflineBatch<TFichaVendaDTO> batch;
            batch.records.reserve(size_t(WebUploadBatchSize));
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
        [&](const std::vector<qint64> &ids) { dao.UpdateVendasToOnline(ids); });
}

void TWebTransfer::UploadReimpressoes()
{
    TTicketFichaDAO &dao = m_ficha.Persistence();
    const SendingKeyOfTheRows sendingKey;
    const std::unique_ptr<IFichaReimpressaoResource> resource = FichaReimpressaoResource();
    UploadInBatches<TFichaReimpressaoDTO>(
        [&](qint64 lastId) {
            dao.FilterReimpressoesOfflineForWeb(lastId, WebUploadBatchSize);
            return TakeReimpressoes(dao);
        },
        [&](const std::vector<TFichaReimpressaoDTO> &reimpressoes) { resource->Send(reimpressoes); },
        [&](const std::vector<qint64> &ids) { dao.UpdateReimpressoesToOnline(ids); });
}

} // namespace quil
