#pragma once

#include <QString>
#include <QStringList>
#include <QTextStream>

namespace quil {

class SqlConnection;

// Installation of a terminal folder, as a site prepares a machine.
//
// Creates the base tables of the terminal database with the indexes its queries need.
// The tables the terminal adds itself (cash register items, reprints, vias) come from the
// terminal's own schema upgrade (which InitTicketFolder runs).
void CreateTicketBaseTables(SqlConnection &connection);

// Prepares `folder` (created if missing): QuilTicket.db with the base tables, encrypted with
// the terminal's key and upgraded by the terminal's own schema upgrade, then
// QuilTicket.properties with the printer and the equipment key (an existing file is kept as
// it is, and its "Ticket.DatabaseKey" used); a failure leaves neither behind. Refuses,
// changing nothing, a folder that already has a QuilTicket.db, one with a log
// (QuilTicket.db-wal or -journal) but no database, and one whose terminal is running (its
// folder lock is held). Throws quil::Exception.
void InitTicketFolder(const QString &folder, const QString &printer, const QString &apiKey);

// InitTicketFolder plus a small catalogue to sell from: the equipment row with its key,
// two open events starting today with a category and an organizer, six fichas with prices,
// one of them with two vias.
void DemoTicketFolder(const QString &folder, const QString &printer);

// The command line of quil-ticket-admin: runs a command and answers the exit code.
int RunTicketAdmin(const QStringList &arguments, QTextStream &out, QTextStream &err);

} // namespace quil
