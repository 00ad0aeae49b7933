/*
 * Runs each connectivity question inside the busy window, so that any std::exception from the
 * question or the window becomes a plain false.
 */
#include "web/connectivity.h"

#include "shell/helpful.h"
#include "shell/preloader.h"
#include "web/resource.h"

namespace quil {

namespace {

bool askBehindBusyWindow(const QString &text, bool (*ask)())
{
    bool result = false;
    try {
        RunPreloader([&] { result = ask(); }, text);
    } catch (const std::exception &) {
        result = false;
    }
    return result;
}

} // namespace

bool IsConnectedInternet()
{
    // Captureless lambdas convert to the plain function pointer that askBehindBusyWindow takes.
    return askBehindBusyWindow(QStringLiteral("Verificando conexão de internet..."), [] { return IsInternetReachable(); });
}

bool WebServerOnline()
{
    return askBehindBusyWindow(QStringLiteral("Verificando situação do servidor..."), [] { return StatusResource()->Online(); });
}

} // namespace quil
