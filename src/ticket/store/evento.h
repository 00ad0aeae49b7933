#pragma once

#include "ticket/store/evento_bc.h"

namespace quil {

// The process's current event: the one the operator picked, which the sale screen, the
// cash register and the reports work on. Its Evento record set holds that event's row,
// or no row while none is chosen:
//
//   const auto &dao = TicketEventoInstance().Persistence();
//   if (!dao.Evento.isEmpty())
//       title = dao.EventoEVE_NOME.asString();
//
// Created, with no event chosen, on the first call; freed by CloseTicketConnection().
TTicketEventoBC &TicketEventoInstance();
// Makes the event of that id current; an excluded or unknown id leaves none chosen.
void TicketEventoSelect(qint64 pEventoId);
// Reads the current event again (after a download): its columns change, and an event the
// download excluded is no longer current.
void TicketEventoRefresh();

} // namespace quil
