#pragma once

#include <QString>
#include <QStringList>

namespace quil {

class SqlConnection;

// The server database's whole schema as the terminal knows it: the base tables the site's
// other software gives a new database, then the upgrade steps the terminal's first
// connection in a run adds (ServerConnection).
//
// The newest upgrade step. A new step gets the next number here and its own entry in
// server_schema.cpp.
inline constexpr int ServerSchemaVersion = 7;

// The base tables the terminal reads and writes (without what its upgrade adds) and the
// sequences SEQ_EQC_ID and SEQ_FVE_ID. Each statement commits on its own.
void CreateServerBaseTables(SqlConnection &db);

// Adds what the terminal needs beyond the base tables; each step checks first, each
// statement commits on its own. An error stops the steps where it happened.
void UpgradeServerSchema(SqlConnection &db);

// The back office's own tables (quil-web's organiser accounts), which no terminal reads:
// USUARIO_WEB and its sequence SEQ_USW_ID. Kept apart from the terminal's numbered steps;
// UpgradeServerSchema runs it last, and MissingServerUpgrades leaves it out.
void UpgradeBackOfficeSchema(SqlConnection &db);

// What UpgradeServerSchema would add to the database of `db`, which it only reads: a
// missing table by its name, a missing column as "TABLE.COLUMN", a missing index as
// "TABLE (COLUMN, COLUMN)"; empty when up to date.
QStringList MissingServerUpgrades(SqlConnection &db);

// What a new server database gets besides its tables.
struct ServerDatabaseOptions {
    QString user;             // the database login; empty: the defaults of QuilServer.properties
    QString password;
    QString equipmentKey;     // registers an equipment with this key when not empty
    QString equipmentName;    // its name; empty: "Caixa 1"
    bool forcedWrites = true; // off only for throw-away databases (tests, benchmarks)

    // The login used: user and password, or the defaults of QuilServer.properties when the
    // user is empty.
    QString loginUser() const;
    QString loginPassword() const;
};

// Creates the server database `database` (a file path, or "host:path" on a Firebird
// server) with the base tables and, when the options name one, an equipment. Refuses an
// existing file. Throws quil::Exception with a Portuguese message.
void CreateServerDatabase(const QString &database, const ServerDatabaseOptions &options);

// Whether the database has that table / that column of that table (names as the catalogue
// keeps them, upper case).
bool ServerTableExists(SqlConnection &db, const QString &table);
bool ServerColumnExists(SqlConnection &db, const QString &table, const QString &column);
// Whether the table has an active index, of any name, whose first columns are these (in any
// order).
bool ServerIndexExists(SqlConnection &db, const QString &table, const QStringList &columns);

} // namespace quil
