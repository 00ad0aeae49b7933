#pragma once

#include "base/record_set.h"
#include "ticket/store/ticket_base_dao.h"

namespace quil {

// The events the back end delivered to this terminal.
class TTicketEventoDAO : public TTicketBaseDAO {
public:
    TTicketEventoDAO();
    QString className() const override { return QStringLiteral("TTicketEventoDAO"); }

    // Open, active events with their category and organizer columns (either may be
    // missing), newest (highest id) first.
    RowIterator FindEventosAbertos();
    // Marks every event excluded; a download then re-activates what it receives.
    void UpdateTodosParaExcluido();

    RecordSet &Evento;
    Field &EventoEVE_ID;
    Field &EventoEVE_CAT_ID;
    Field &EventoEVE_ORG_ID;
    Field &EventoEVE_NOME;
    Field &EventoEVE_DESCRICAO;
    Field &EventoEVE_DT_INICIO;
    Field &EventoEVE_HR_INICIO;
    Field &EventoEVE_DT_FIM;
    Field &EventoEVE_HR_FIM;
    Field &EventoEVE_LOCAL;
    Field &EventoEVE_CEP;
    Field &EventoEVE_ENDERECO;
    Field &EventoEVE_COMPLEMENTO;
    Field &EventoEVE_BAIRRO;
    Field &EventoEVE_CIDADE;
    Field &EventoEVE_ENDNRO;
    Field &EventoEVE_UF;
    Field &EventoEVE_SITUACAO;
    Field &EventoEVE_EXCLUIDO;
    Field &EventoEVE_LOGO_CABECALHO;
};

} // namespace quil
