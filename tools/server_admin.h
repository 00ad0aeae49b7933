#pragma once

#include "server/server_schema.h"

#include <QString>

namespace quil {

// A new server database (server/server_schema.h) and, for a demonstration, its catalogue.
struct ServerInitOptions : ServerDatabaseOptions {
    // The demo catalogue (tools/demo_catalogue.h), after the terminal's schema upgrade. Uses
    // and then frees the process's server connection, and leaves TServerConfig to be read
    // from its file again.
    bool demo = false;
};

// CreateServerDatabase, then what the options ask for. Refuses an existing file. Throws
// quil::Exception with a Portuguese message.
void InitServerDatabase(const QString &database, const ServerInitOptions &options);

// What the check of a terminal folder says about the server database named in the
// folder's QuilServer.properties: it opens with the login of the settings, its schema is
// upgraded (or what the terminal's first synchronisation will add), and the equipment key
// is registered there and not withdrawn. Reads only; never throws. The key is never part
// of the text.
struct ServerCheck {
    bool ok = false;
    QString detail;
};
// `fresh`: the terminal has no equipment row yet, so its first synchronisation takes it from
// the server by this key (the text says so).
ServerCheck CheckServerStore(const QString &settingsPath, const QString &apiKey, bool fresh = false);

} // namespace quil
