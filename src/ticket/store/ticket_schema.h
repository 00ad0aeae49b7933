#pragma once

#include <QString>
#include <QStringList>

namespace quil {

class SqlConnection;

// The terminal database's whole schema: the base tables an installation creates, then the
// numbered upgrade steps every start runs on whatever an installation left. A file made by
// CreateTicketBaseTables and brought up by UpgradeTicketSchema is what the program uses;
// so is an older installation once upgraded.
//
// The newest upgrade step: the schema this program writes and reads. A new step gets the
// next number here and its own entry in ticket_schema.cpp.
inline constexpr int TicketSchemaVersion = 6;

// The tables the installation creates; a file without them is no terminal store.
QStringList TicketBaseTables();

// Creates the base tables with the indexes their queries need, in one transaction, on a
// new database.
void CreateTicketBaseTables(SqlConnection &db);

// Brings the schema of an installed database up to TicketSchemaVersion; each step checks
// what is missing, each statement commits on its own (unless the caller's transaction is
// active). An error stops the steps where it happened.
void UpgradeTicketSchema(SqlConnection &db);

// What UpgradeTicketSchema would add to the database of `db`, which it only reads: a
// missing table by its name, a missing column as "TABLE.COLUMN"; empty when up to date.
QStringList MissingTicketUpgrades(SqlConnection &db);

// Makes `path` (no file yet) a terminal database encrypted with `key`: the base tables,
// upgraded. Throws quil::EQuilDBEngineException.
void CreateTicketDatabase(const QString &path, const QString &key);

// Whether the database has a table of exactly that name.
bool TicketTableExists(SqlConnection &db, const QString &table);
// Whether the table has a column of exactly that name (case-sensitive).
bool TicketColumnExists(SqlConnection &db, const QString &table, const QString &column);

} // namespace quil
