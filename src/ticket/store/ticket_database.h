#pragma once

#include "base/base_database.h"
#include "base/exception.h"
#include "base/sql_connection.h"
#include "ticket/store/ticket_schema.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace quil {

QUIL_EXCEPTION(ETicketDatabaseException, EQuilBaseDatabaseException);

// The terminal store's database module: the encrypted file "QuilTicket.db" of the
// terminal folder.
class TTicketDatabase : public TQuilBaseDatabase {
public:
    QString className() const override { return QStringLiteral("TTicketDatabase"); }
    // Closes and (re)opens the connection with the key of the settings, once the file has
    // passed the engine's quick check and holds the base tables (read-only, before anything
    // is written). Any failure is ETicketDatabaseException with the backend's message.
    // Call-logged.
    void Configures() override;
};

// The process-wide terminal connection. The first call opens the database and runs
// UpgradeTicketSchema. A database that failed to open is not retried: every later call
// raises the same ETicketDatabaseException. An upgrade error reaches the first caller
// (unwrapped); later calls get the open connection without upgrading again.
SqlConnection &TicketConnection();
// Frees the terminal database (program end; tests, between cases). The next
// TicketConnection() opens it again. No DAO may outlive this: the process-wide objects
// registered with AtTicketConnectionClose are freed first.
void CloseTicketConnection();
// Registers how a process-wide object that works on the terminal connection (the current
// event, the equipment instance) is freed. The next CloseTicketConnection() runs the
// registered functions, newest first, and then forgets them.
void AtTicketConnectionClose(std::function<void()> release);

// The terminal database key: "Ticket.DatabaseKey" of QuilTicket.properties, or the
// built-in default when the file or the key is absent. Never logged, never shown.
QString TicketDatabaseKey();
// Whether `key` is the built-in default, the same in every copy of the program.
bool IsBuiltInDatabaseKey(const QString &key);

// TicketTableExists and TicketColumnExists (ticket_schema.h) on the terminal connection.
bool TicketTableExists(const QString &table);
bool TicketColumnExists(const QString &table, const QString &column);
// The largest value of the column plus 1; 1 on an empty table. For the ids the terminal
// assigns (sales, cash registers and their items, reprints). Inside a transaction the
// table is read once and later ids count up from there (SqlConnection::nextKey).
qint64 TicketNextId(const QString &table, const QString &column);

// UpgradeTicketSchema (ticket_schema.h) on the terminal connection.
void UpgradeTicketSchema();

} // namespace quil
