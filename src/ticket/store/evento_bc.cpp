/*
 * Gives the event business object its three companions, each built on first use and freed before
 * the base class, and stores a delivered event row through the DAO's Evento set. Save sends the
 * category and organizer to their companions and then links their ids.
 */
#include "ticket/store/evento_bc.h"

namespace quil {

TTicketEventoBC::~TTicketEventoBC()
{
    // The companions go first, in this order, before the base frees the event DAO.
    m_ticketCategoriaBC.reset();
    m_ticketOrganizadorBC.reset();
    m_ticketFichaBC.reset();
}

TTicketCategoriaBC &TTicketEventoBC::TicketCategoriaBC()
{
    if (!m_ticketCategoriaBC)
        m_ticketCategoriaBC = std::make_unique<TTicketCategoriaBC>();
    return *m_ticketCategoriaBC;
}

TTicketOrganizadorBC &TTicketEventoBC::TicketOrganizadorBC()
{
    if (!m_ticketOrganizadorBC)
        m_ticketOrganizadorBC = std::make_unique<TTicketOrganizadorBC>();
    return *m_ticketOrganizadorBC;
}

TTicketFichaBC &TTicketEventoBC::TicketFichaBC()
{
    if (!m_ticketFichaBC)
        m_ticketFichaBC = std::make_unique<TTicketFichaBC>();
    return *m_ticketFichaBC;
}

namespace {

// An unset optional becomes a default-constructed SqlValue, the same value Save writes for an
// empty logo; for example, an event delivered without dtInicio has EVE_DT_INICIO overwritten with
// that value rather than left as it was.
template <class T>
SqlValue optionalValue(const std::optional<T> &value)
{
    return value ? SqlValue(*value) : SqlValue();
}

} // namespace

void TTicketEventoBC::Save(const TicketEventoRow &pRow)
{
    TTicketEventoDAO &dao = Persistence();
    // Narrows Evento to the row with this id, so the edit that follows works on that row, or on a
    // new one when the id is not stored yet.
    dao.FilterById(dao.Evento, pRow.id);
    dao.Evento.edit(); // inserts when the event is new
    dao.EventoEVE_ID.set(pRow.id);
    // A missing category, or one with an id of 0 or less, is neither saved nor linked, and
    // EVE_CAT_ID keeps its stored value; otherwise the category row is written before its id is
    // set on the event.
    if (pRow.categoria && pRow.categoria->id > 0) {
        TicketCategoriaBC().Save(*pRow.categoria);
        dao.EventoEVE_CAT_ID.set(pRow.categoria->id);
    }
    if (pRow.organizador && pRow.organizador->id > 0) {
        TicketOrganizadorBC().Save(*pRow.organizador);
        dao.EventoEVE_ORG_ID.set(pRow.organizador->id);
    }
    // Three cases: unset leaves the stored logo untouched, empty bytes write a default SqlValue
    // instead of zero bytes, and any other bytes are written as they are.
    if (pRow.logoCabecalho)
        dao.EventoEVE_LOGO_CABECALHO.set(pRow.logoCabecalho->isEmpty() ? SqlValue() : SqlValue(*pRow.logoCabecalho));
    dao.EventoEVE_NOME.set(pRow.nome);
    dao.EventoEVE_DESCRICAO.set(pRow.descricao);
    dao.EventoEVE_DT_INICIO.set(optionalValue(pRow.dtInicio));
    dao.EventoEVE_HR_INICIO.set(optionalValue(pRow.hrInicio));
    dao.EventoEVE_DT_FIM.set(optionalValue(pRow.dtFim));
    dao.EventoEVE_HR_FIM.set(optionalValue(pRow.hrFim));
    dao.EventoEVE_LOCAL.set(pRow.local);
    dao.EventoEVE_CEP.set(pRow.cep);
    dao.EventoEVE_ENDERECO.set(pRow.endereco);
    dao.EventoEVE_COMPLEMENTO.set(pRow.complemento);
    dao.EventoEVE_BAIRRO.set(pRow.bairro);
    dao.EventoEVE_CIDADE.set(pRow.cidade);
    dao.EventoEVE_ENDNRO.set(pRow.endnro);
    dao.EventoEVE_UF.set(pRow.uf);
    dao.EventoEVE_SITUACAO.set(pRow.situacao);
    // The bool becomes the one-character S/N text that FindEventosAbertos and TicketEventoSelect
    // compare against "N".
    dao.EventoEVE_EXCLUIDO.set(pRow.excluido ? QStringLiteral("S") : QStringLiteral("N"));
    dao.Evento.post();
}

} // namespace quil
