/*
 * Puts the synchronisation into the main window. InstallSynchronization registers the first-show
 * step that works out the state and the Sincronizar command. A click builds a host from the
 * preloader, a background thread and the window hooks, and passes it to Sincronizar.
 * RefreshSyncState paints the label from the store counts, the same way the host's
 * ShowSynchronized paints it after a run.
 */
#include "ticket/sync/sync_shell.h"

#include "server/database_config_view.h"
#include "shell/helpful.h"
#include "shell/preloader.h"
#include "shell/principal_view.h"
#include "web/resource.h"

namespace quil {

void InstallSynchronization(TTicketPrincipalView &principal, TSyncWindows windows)
{
    principal.firstShowSteps().RefreshSyncState = [&principal] { RefreshSyncState(principal); };
    // The hooks are captured by value, so they outlive this call. The ShowEventoSelecao fallback
    // is read at each click, so the first-show step in place at that moment is the one used.
    principal.setCommand(TTicketPrincipalView::Sincronizar, [&principal, windows] {
        TSyncWindows current = windows;
        if (!current.ShowEventoSelecao)
            current.ShowEventoSelecao = principal.firstShowSteps().ShowEventoSelecao;
        Sincronizar1Click(principal, current);
    });
}

void Sincronizar1Click(TTicketPrincipalView &principal, const TSyncWindows &windows)
{
    TSincronizacaoHost host;
    host.RunBusy = [](const std::function<void()> &steps) { RunPreloader(steps, QStringLiteral("Sincronizando ... ")); };
    host.RunTransfers = RunInBackground;
    host.ShowProgress = ShowPreloaderText;
    host.IsServerConfigured = [](QString &why) { return TServerDatabaseConfigView::IsConfigured(&why); };
    // Captures `windows` by reference, which holds because Sincronizar returns before this
    // function does.
    host.RefreshWindows = [&windows] { RefreshSyncWindows(windows); };
    host.ShowSynchronized = [&principal](bool synchronized) {
        principal.setSynchronized(synchronized);
        synchronized ? principal.ShowSyncOk() : principal.ShowSyncPending();
    };
    Sincronizar(host);
}

void RefreshSyncState(TTicketPrincipalView &principal)
{
    principal.setSynchronized(WorkOutSynchronized());
    principal.Synchronized() ? principal.ShowSyncOk() : principal.ShowSyncPending();
}

} // namespace quil
