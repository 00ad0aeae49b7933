#pragma once

#include <QString>

namespace quil {

class SqlConnection;

// What the site's other software gives a new server database: the base tables the
// terminal reads and writes (without what the terminal's own upgrade adds) and the
// sequences SEQ_EQC_ID and SEQ_FVE_ID. Each statement commits on its own.
void CreateServerBaseTables(SqlConnection &connection);

struct ServerInitOptions {
    QString user;             // the database login; empty: the defaults of QuilServer.properties
    QString password;
    QString equipmentKey;     // registers an equipment with this key when not empty
    QString equipmentName;    // its name; empty: "Caixa 1"
    // The demo catalogue (tools/demo_catalogue.h), after the terminal's schema upgrade. Uses
    // and then frees the process's server connection, and leaves TServerConfig to be read
    // from its file again.
    bool demo = false;
    bool forcedWrites = true; // off only for throw-away databases (tests, benchmarks)
};

// Creates the server database `database` (a file path, or "host:path" on a Firebird
// server) with the base tables and what the options ask for. Refuses an existing file.
// Throws quil::Exception with a Portuguese message.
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
ServerCheck CheckServerStore(const QString &settingsPath, const QString &apiKey);

} // namespace quil
