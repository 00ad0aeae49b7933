#pragma once

#include "ticket/store/categoria_bc.h"
#include "ticket/store/evento_dao.h"
#include "ticket/store/ficha_bc.h"
#include "ticket/store/organizador_bc.h"
#include "ticket/store/ticket_base_bc.h"

#include <QByteArray>
#include <QDate>
#include <QTime>
#include <memory>
#include <optional>

namespace quil {

QUIL_EXCEPTION(ETicketEventoBCException, ETicketBaseBCException);

// An event as a back end delivers it, with its category and organizer.
struct TicketEventoRow {
    qint64 id = 0;
    std::optional<TicketCategoriaRow> categoria;     // stored and referred to when its id is above 0
    std::optional<TicketOrganizadorRow> organizador; // likewise
    // The logo printed at the head of the event's tickets (empty: none); unset keeps the
    // stored one.
    std::optional<QByteArray> logoCabecalho;
    QString nome;
    QString descricao;
    std::optional<QDate> dtInicio;
    std::optional<QTime> hrInicio;
    std::optional<QDate> dtFim;
    std::optional<QTime> hrFim;
    QString local;
    QString cep;
    QString endereco;
    QString complemento;
    QString bairro;
    QString cidade;
    QString endnro;
    QString uf;
    QString situacao;
    bool excluido = false;
};

// The events of the terminal and the business objects their downloads store the
// catalogue with. One instance is the process's current event (see evento.h); the event
// selection and the synchronisation create their own.
class TTicketEventoBC : public TTicketBaseBC<TTicketEventoDAO> {
public:
    ~TTicketEventoBC() override;
    QString className() const override { return QStringLiteral("TTicketEventoBC"); }

    // The companions, each created on first call and owned by this object.
    TTicketCategoriaBC &TicketCategoriaBC();
    TTicketOrganizadorBC &TicketOrganizadorBC();
    TTicketFichaBC &TicketFichaBC();

    // Stores the event under its id, updating the row that has it, with its category and
    // organizer. Posted at once, or with the caller's transaction.
    void Save(const TicketEventoRow &pRow);

private:
    std::unique_ptr<TTicketCategoriaBC> m_ticketCategoriaBC;
    std::unique_ptr<TTicketOrganizadorBC> m_ticketOrganizadorBC;
    std::unique_ptr<TTicketFichaBC> m_ticketFichaBC;
};

} // namespace quil
