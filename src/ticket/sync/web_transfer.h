#pragma once

#include "ticket/store/equipamento_bc.h"
#include "ticket/store/evento_bc.h"
#include "ticket/store/ficha_bc.h"
#include "web/dto.h"

#include <optional>
#include <vector>

namespace quil {

// Web uploads send the offline rows of a kind in requests of at most this many rows, each
// marked online once its own request went through: a terminal that was offline for days
// still gets through a slow link, and a lost reply costs one batch.
inline constexpr int WebUploadBatchSize = 1000;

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
    // Replaces the catalogue with the events the web service assigns to this terminal
    // (by the equipment's key), with their categories, organizers, fichas and vias.
    // The list is fetched first; withdrawing every event and ficha and storing what
    // arrived then happen in one transaction, so a failed fetch or save changes nothing
    // and raises ETicketEventoBCException with the cause's message. A service that
    // answers 404 assigns no event: everything is withdrawn.
    void DownloadEventos();
    // The closed registers not yet delivered, in id order and in requests of at most
    // WebUploadBatchSize rows; each batch is marked online after its request succeeded
    // (409 included). A failed request raises its error and leaves that batch and the
    // later ones offline.
    void UploadCaixas();
    // UploadVendas, then UploadReimpressoes.
    void UploadFichas();
    // The sales / reprints not yet delivered, in batches as above.
    void UploadVendas();
    void UploadReimpressoes();

private:
    TTicketEventoBC m_evento;
    TTicketEquipamentoBC m_equipamento;
    TTicketFichaBC m_ficha;
};

} // namespace quil
