#pragma once

#include "web/connectivity.h"

#include "ticket/sync/sincronizacao.h"

namespace quil {

class TTicketPrincipalView;

// Puts the synchronisation into the main window: the menu command Sincronizar and the
// synchronisation state of the first show. The windows it refreshes come as hooks; an
// empty ShowEventoSelecao falls back to the main window's own first-show step.
void InstallSynchronization(TTicketPrincipalView &principal, TSyncWindows windows = {});

// The menu command: Sincronizar behind the busy window "Sincronizando ... ", the flag and
// the label set from its outcome.
void Sincronizar1Click(TTicketPrincipalView &principal, const TSyncWindows &windows);

// Works out Synchronized from the terminal store and paints the label at once.
void RefreshSyncState(TTicketPrincipalView &principal);

} // namespace quil
