#pragma once

#include <QString>
#include <functional>

namespace quil {

// What a run of the synchronisation needs from whoever starts it: the main window, or
// quil-ticket-admin without any window. Empty members do nothing.
struct TSincronizacaoHost {
    // Runs the steps behind the busy window "Sincronizando ... " and returns when it has
    // closed; the tool runs them as they are.
    std::function<void(const std::function<void()> &steps)> RunBusy;
    // Runs the transfers of the run (inside RunBusy) and returns when they have ended,
    // rethrowing their error; the main window runs them on a thread of their own so that
    // its windows keep painting. Empty: they run here.
    std::function<void(const std::function<void()> &transfers)> RunTransfers;
    // What the run is doing, for the busy window ("Enviando vendas 1.000 de 2.464"); called
    // on the thread of the transfers, at most every few tenths of a second.
    std::function<void(const QString &text)> ShowProgress;
    // Refreshes the windows after the steps, whether they failed or not, before the busy
    // window closes (RefreshSyncWindows).
    std::function<void()> RefreshWindows;
    // Sets the Synchronized flag and paints the label, before the result message.
    std::function<void(bool synchronized)> ShowSynchronized;
    // Server mode: whether the server database is configured and reachable (the setup
    // dialog may ask the operator); when not, `why` may say what failed. Empty: the
    // database the settings name must open.
    std::function<bool(QString &why)> IsServerConfigured;
};

enum class TSincronizacaoResult {
    Refused,   // a precondition stopped it; nothing changed
    Succeeded, // every step succeeded
    Failed,    // a step failed; what was committed before it stays
};

// The operator's synchronisation in the terminal's connection mode: the preconditions,
// the steps in order (the first error ends them), the windows refreshed, the flag and the
// result message. Every message goes through the message context. An error while
// connecting to the server database or checking the equipment there reaches the caller
// unchanged, after the connection was closed again.
TSincronizacaoResult Sincronizar(const TSincronizacaoHost &host);

// What the windows offer to the refresh after a synchronisation. Empty members stand for
// windows that are not open (or not built).
struct TSyncWindows {
    // Reloads the open event selection window; false when none is open.
    std::function<bool()> LoadEventosAbertos;
    // Opens the event selection window.
    std::function<void()> ShowEventoSelecao;
    // Reloads the fichas of the open sale window, if one is open.
    std::function<void()> RefreshFichas;
};

// The open event selection reloads its events; without one the current event is read
// again and, when the download withdrew it, the event selection opens. Then the open sale
// window reloads its fichas.
void RefreshSyncWindows(const TSyncWindows &windows);

// Worked out from the terminal store, each count with a business object of its own, in
// this order, stopping at the first that holds: no active ficha, a register not yet
// delivered (an open one too), a sale not yet delivered, a reprint not yet delivered.
bool WorkOutSynchronized();

} // namespace quil
