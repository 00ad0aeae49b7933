#pragma once

#include <QString>
#include <QStringList>
#include <QTextStream>

namespace quil {

// Installation of a terminal folder, as a site prepares a machine; the database's schema
// is the store's own (ticket/store/ticket_schema.h).

// A database key of its own for a new installation: 64 hex digits of 32 random bytes.
QString NewDatabaseKey();

// Prepares `folder` (created if missing): QuilTicket.db with the base tables, encrypted with
// the installation's key and upgraded by the terminal's own schema upgrade, then
// QuilTicket.properties with the printer, the equipment key and the database key, both
// files for their owner only. The key is `databaseKey`, or a new random one when that is
// empty; an existing settings file is kept and its "Ticket.DatabaseKey" used (refused when
// `databaseKey` differs), or the key is added to it; a non-empty `apiKey` is written into it. A failure leaves neither behind. Refuses,
// changing nothing, a folder that already has a QuilTicket.db, one with a log
// (QuilTicket.db-wal or -journal) but no database, and one whose terminal is running (its
// folder lock is held). Throws quil::Exception.
void InitTicketFolder(const QString &folder, const QString &printer, const QString &apiKey,
                      const QString &databaseKey = {});

// InitTicketFolder plus the demo catalogue (tools/demo_catalogue.h) and its equipment row
// with its key: two open events starting today, fichas with prices, one with two vias and
// one free.
void DemoTicketFolder(const QString &folder, const QString &printer, const QString &databaseKey = {});

// The server database of a demo installation, in its terminal folder.
inline constexpr const char *DemoServerDatabase = "demo-server.fdb";
// Where the demo back end (quil-web) listens by default, on 127.0.0.1.
inline constexpr int DemoWebPort = 8585;

enum class DemoMode { Web, Server };

// A whole demo on one machine: DemoTicketFolder, then (when missing) the server database
// `folder`/demo-server.fdb on the embedded engine with the same catalogue and the demo
// equipment, the connection mode in QuilTicket.properties, and the settings that point at
// both: QuilServer.properties at that file, QuilWeb.properties at the demo back end on
// 127.0.0.1:8585 (settings already there are kept), with the public key of the update key
// pair in `keysFolder` (made there by keygen when missing), whose private key signs the back
// end's installer. `keysFolder` must lie outside `folder`: a terminal never holds the
// private key.
void DemoInstallation(const QString &folder, const QString &printer, DemoMode mode, const QString &keysFolder,
                      const QString &databaseKey = {});

// The command line of quil-ticket-admin: runs a command and answers the exit code.
int RunTicketAdmin(const QStringList &arguments, QTextStream &out, QTextStream &err);

} // namespace quil
