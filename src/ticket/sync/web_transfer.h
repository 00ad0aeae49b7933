#pragma once

#include "base/transfer_progress.h"
#include "ticket/store/equipamento_bc.h"
#include "ticket/store/evento_bc.h"
#include "ticket/store/ficha_bc.h"
#include "web/dto.h"
#include "web/http_client.h"
#include "web/resource.h"

#include <QStringList>
#include <functional>
#include <initializer_list>
#include <optional>
#include <vector>

namespace quil {

// Web uploads send the offline rows of a kind in requests of at most this many rows, each
// marked online once its own request went through: a terminal that was offline for days
// still gets through a slow link, and a lost reply costs one batch.
inline constexpr int WebUploadBatchSize = 1000;
// Records of one kind the service may refuse in a run before the upload of that kind
// stops: isolating each refused record costs requests, and a service that refuses every
// record (an equipment it no longer knows) must not keep a run going for thousands.
inline constexpr qsizetype WebUploadMaxRefused = 100;

// The service refused some records (400, 422) that were each sent alone; every other record
// was delivered. The message names the refused with the service's reason (ten at most).
class EWebRecordsRefused : public EQuilWebException {
public:
    // `stopped`: the upload stopped at WebUploadMaxRefused refusals, later records untried.
    EWebRecordsRefused(const QStringList &lines, bool stopped);
    const QStringList &lines() const noexcept { return m_lines; }
    bool stopped() const noexcept { return m_stopped; }
    const char *className() const noexcept override { return "EWebRecordsRefused"; }

private:
    QStringList m_lines;
    bool m_stopped;
};

// Runs the upload steps in order; refused records do not stop the steps after theirs (a
// record the service will never take must not hold back the others for good), and the
// refusals of all of them are raised together at the end. Any other error ends the run.
void RunPastRefusals(std::initializer_list<std::function<void()>> steps);

// The web service's catalogue records as the terminal store keeps them. Images and logos
// arrive as Base64: one that does not decode raises EConvertError. A header text, image or
// logo that is empty or "null" (exactly) carries no value.
std::optional<TicketCategoriaRow> CategoriaRow(const std::optional<TCategoriaDTO> &pObj);
std::optional<TicketOrganizadorRow> OrganizadorRow(const std::optional<TOrganizadorDTO> &pObj);
TicketFichaRow FichaRow(const TFichaDTO &pObj);
// The event without its fichas; its dates and times in the Brazilian formats.
TicketEventoRow EventoRow(const TEventoDTO &pObj);
// Each ficha converted and saved in list order; stops at the first failure, keeping what
// came before it.
void SaveFichas(TTicketFichaBC &pFichas, const std::vector<TFichaDTO> &pObjList, qint64 pEventoId);

// The web steps of a synchronisation. Each is call-logged under the store business object
// whose rows it moves (TTicketEventoBC.WebDownload, TTicketEquipamentoBC.WebUpload,
// TTicketFichaBC.WebUpload).
class TWebTransfer {
public:
    // `progress` hears of the sales ("vendas") as their batches are delivered.
    explicit TWebTransfer(TransferProgress progress = {}) : m_progress(std::move(progress)) {}
    // Replaces the catalogue with the events the web service assigns to this terminal
    // (by the equipment's key), with their categories, organizers, fichas and vias.
    // The list is fetched first; withdrawing every event and ficha and storing what
    // arrived then happen in one transaction, so a failed fetch or save changes nothing
    // and raises ETicketEventoBCException with the cause's message. A service that
    // answers 404 assigns no event: everything is withdrawn.
    void DownloadEventos();
    // The closed registers not yet delivered, in id order and in requests of at most
    // WebUploadBatchSize rows; each batch is marked online after its request succeeded
    // (409 included). A batch answered 413 is halved down to one record, and the size that
    // went through serves the rest of this object's run; one answered 400 or 422 is halved
    // until the refused records stand alone: they stay offline and raise
    // EWebRecordsRefused once the others are delivered. Any other failed request raises
    // its error and leaves that batch and the later ones offline.
    void UploadCaixas();
    // The items (float, withdrawals) not yet delivered of delivered registers, in batches as
    // above, to their own resource (the register record stays as the service knows it). A
    // service that answers 404 for it does not take items: that is logged, the items stay
    // pending and nothing is raised.
    void UploadCaixaItens();
    // UploadVendas, then UploadReimpressoes (also when sales were refused).
    void UploadFichas();
    // The sales / reprints not yet delivered, in batches as above.
    void UploadVendas();
    void UploadReimpressoes();

private:
    TransferProgress m_progress;
    TTicketEventoBC m_evento;
    TTicketEquipamentoBC m_equipamento;
    TTicketFichaBC m_ficha;
    // The requests of one run share one connection.
    WebRunSession m_session;
    int m_batchSize = WebUploadBatchSize;
};

} // namespace quil
