#include "ticket/store/ficha_bc.h"

#include "base/sql_connection.h"
#include "base/call_log.h"
#include "server/ficha_bc.h"
#include "server/reimpressao_bc.h"
#include "shell/helpful.h"
#include "web/resource.h"

namespace quil {

namespace {

// The reprints the record set holds, as transfer records, with their ids for the marks;
// the record set is closed afterwards.
void TakeReimpressoes(TTicketFichaDAO &dao, std::vector<TFichaReimpressaoDTO> &reimpressoes, std::vector<qint64> &ids)
{
    for (dao.Reimpressao.first(); !dao.Reimpressao.eof(); dao.Reimpressao.next()) {
        TFichaReimpressaoDTO &reimpressao = reimpressoes.emplace_back();
        reimpressao.fichaId = dao.ReimpressaoFRE_FIC_ID.asLargeInt();
        reimpressao.equipamentoId = dao.ReimpressaoFRE_EQP_ID.asLargeInt();
        reimpressao.dataHora = DateTimeBR(dao.ReimpressaoFRE_DATA_HORA);
        ids.push_back(dao.ReimpressaoFRE_ID.asLargeInt());
    }
    dao.Reimpressao.close();
}

} // namespace

void TTicketFichaBC::Save(const TFichaDTO &pObj, qint64 pEventoId)
{
    // Decoded before anything is written.
    TicketFichaRow row{pObj.id, pObj.numero, pObj.descricao, pObj.vlr,
                       isNullText(pObj.img) ? QByteArray() : Base64ToStream(pObj.img), {}};
    for (const TFichaViaDTO &via : pObj.vias)
        row.vias.push_back({via.id, via.numero, via.descricao, via.valor});
    Save(row, pEventoId);
}

void TTicketFichaBC::Save(const TicketFichaRow &pRow, qint64 pEventoId)
{
    TTicketFichaDAO &dao = Persistence();
    Transaction tx(dao.Connection());

    dao.FilterById(dao.Ficha, pRow.id);
    dao.Ficha.edit(); // inserts when the ficha is new
    dao.FichaFIC_ID.set(pRow.id);
    dao.FichaFIC_EVE_ID.set(pEventoId);
    dao.FichaFIC_NUMERO.set(pRow.numero);
    dao.FichaFIC_DESCRICAO.set(pRow.descricao);
    dao.FichaFIC_VALOR.set(pRow.valor.roundedToCents());
    dao.FichaFIC_EXCLUIDO.set(pRow.excluido);
    dao.FichaFIC_IMG.set(pRow.img.isEmpty() ? SqlValue() : SqlValue(pRow.img));
    dao.Ficha.post();

    dao.FilterViasByFichaId(pRow.id);
    while (!dao.Via.isEmpty())
        dao.Via.remove();
    for (const TicketFichaViaRow &via : pRow.vias) {
        dao.Via.insert();
        dao.ViaFIV_ID.set(via.id);
        dao.ViaFIV_FIC_ID.set(pRow.id);
        dao.ViaFIV_NUMERO.set(via.numero);
        dao.ViaFIV_DESCRICAO.set(via.descricao);
        dao.ViaFIV_VALOR.set(via.valor.roundedToCents());
        dao.Via.post();
    }
    tx.commit();
}

void TTicketFichaBC::Save(const std::vector<TFichaDTO> &pObjList, qint64 pEventoId)
{
    for (const TFichaDTO &ficha : pObjList)
        Save(ficha, pEventoId);
}

void TTicketFichaBC::ServerDownload()
{
    callLogged(*this, "ServerDownload", {}, [&] {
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

        TTicketFichaDAO &dao = Persistence();
        if (fichas.empty()) {
            runInTransaction<ETicketFichaBCException>(dao.Connection(), [&] { dao.UpdateFichasToExcluidas(); });
            throw ETicketFichaBCException(QStringLiteral("ATENÇÃO! Nenhuma ficha foi localizada no servidor!"));
        }
        // The withdrawal joins the transaction: an error leaves the catalogue as it was.
        runInTransaction<ETicketFichaBCException>(dao.Connection(), [&] {
            dao.UpdateFichasToExcluidas();
            for (size_t i = 0; i < fichas.size(); ++i)
                Save(fichas[i], eventos[i]);
        });
    });
}

void TTicketFichaBC::ServerUpload()
{
    callLogged(*this, "ServerUpload", {}, [&] {
        TTicketFichaDAO &dao = Persistence();
        dao.FilterReimpressoesOfflineForWeb();
        std::vector<TFichaReimpressaoDTO> reimpressoes;
        std::vector<qint64> ids;
        TakeReimpressoes(dao, reimpressoes, ids);
        if (ids.empty())
            return;
        {
            // All or none, so a run that fails half-way does not leave rows the next run
            // sends again.
            TServerReimpressaoBC server;
            Transaction tx(server.Persistence().Connection());
            server.Save(reimpressoes);
            tx.commit();
        }
        dao.UpdateReimpressoesToOnline(ids);
    });
}

void TTicketFichaBC::WebUpload()
{
    callLogged(*this, "WebUpload", {}, [&] {
        WebUploadVendas();
        WebUploadReimpressoes();
    });
}

void TTicketFichaBC::WebUploadVendas()
{
    TTicketFichaDAO &dao = Persistence();
    const std::unique_ptr<IFichaResource> resource = FichaResource();
    qint64 lastId = 0;
    for (;;) {
        dao.FilterVendasOfflineForWeb(lastId, WebUploadBatchSize);
        std::vector<TFichaVendaDTO> vendas;
        std::vector<qint64> ids;
        vendas.reserve(size_t(WebUploadBatchSize));
        for (dao.Venda.first(); !dao.Venda.eof(); dao.Venda.next()) {
            TFichaVendaDTO &venda = vendas.emplace_back();
            venda.eventoId = dao.VendaFIC_EVE_ID.asLargeInt();
            venda.fichaId = dao.VendaFVE_FIC_ID.asLargeInt();
            venda.valor = dao.VendaFVE_VALOR.asCurrency();
            venda.dtHr = DateTimeBR(dao.VendaFVE_DTHR);
            venda.ean = dao.VendaFVE_EAN.asString();
            venda.equipamentoId = dao.VendaFVE_EQP_ID.asLargeInt();
            ids.push_back(dao.VendaFVE_ID.asLargeInt());
        }
        dao.Venda.close();
        if (ids.empty())
            break;
        resource->Send(vendas);
        dao.UpdateVendasToOnline(ids);
        if (ids.size() < size_t(WebUploadBatchSize))
            break;
        lastId = ids.back();
    }
}

void TTicketFichaBC::WebUploadReimpressoes()
{
    TTicketFichaDAO &dao = Persistence();
    const std::unique_ptr<IFichaReimpressaoResource> resource = FichaReimpressaoResource();
    qint64 lastId = 0;
    for (;;) {
        dao.FilterReimpressoesOfflineForWeb(lastId, WebUploadBatchSize);
        std::vector<TFichaReimpressaoDTO> reimpressoes;
        std::vector<qint64> ids;
        TakeReimpressoes(dao, reimpressoes, ids);
        if (ids.empty())
            break;
        resource->Send(reimpressoes);
        dao.UpdateReimpressoesToOnline(ids);
        if (ids.size() < size_t(WebUploadBatchSize))
            break;
        lastId = ids.back();
    }
}

} // namespace quil
