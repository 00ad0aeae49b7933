#pragma once

namespace quil {

// Whether the internet is reachable / the web service answers its status, asked behind the
// busy window; any error answers false. The update check and the synchronisation state use them.
bool IsConnectedInternet();
bool WebServerOnline();

} // namespace quil
