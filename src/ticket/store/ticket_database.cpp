/*
 * Keeps the process-wide terminal database. TicketConnection opens it on first use through
 * TTicketDatabase::Configures, runs the schema upgrade, and caches either the open database or the
 * failure message in one static TicketStore. When the open fails, Configures replaces the engine's
 * message with the one StoreFileProblem derives from the file's bytes. CloseTicketConnection runs
 * the registered releases and clears both the database and the failure, so the next call tries
 * again. The key is read from the settings file on every call, falling back to the built-in one.
 */
#include "ticket/store/ticket_database.h"

#include "base/app_paths.h"
#include "base/call_log.h"
#include "base/record_set.h"
#include "shell/properties_file.h"
#include "shell/ticket_config.h"
#include "ticket/store/sqlite_backend.h"
#include "ticket/store/store_file_check.h"

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace quil {

namespace {

// Used when the settings carry no key of their own; the same for every build.
const char DefaultDatabaseKey[] = "Qk7Tm2Vx9Rb4Lw8";
static_assert(sizeof(DefaultDatabaseKey) == 16, "the built-in key has 15 characters");

// failure holds the message of the first failed open, and database and failure are never both set;
// releases keeps registration order.
struct TicketStore {
    std::unique_ptr<TTicketDatabase> database;
    std::optional<QString> failure;
    std::vector<std::function<void()>> releases;
};

TicketStore &ticketStore()
{
    static TicketStore store;
    return store;
}

QString quotedIdentifier(const QString &name)
{
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

QString settingsDatabaseKey()
{
    const auto settings = PropertiesFile::loadIfExists(AppPaths::file(QLatin1String(TTicketConfig::FileName)));
    // An absent settings file gives an empty key, which TicketDatabaseKey replaces with the
    // built-in one.
    return settings ? settings->value(QStringLiteral("Ticket.DatabaseKey")) : QString();
}

// The ids the terminal assigns are the largest plus one.
qint64 largestPlusOne(SqlConnection &db, const QString &table, const QString &column)
{
    // COALESCE turns an empty table's NULL into 0, so the first id is 1; with a MAX of 41 the next
    // is 42.
    return db.asInteger(QStringLiteral("SELECT COALESCE(MAX(%1), 0) FROM %2")
                            .arg(quotedIdentifier(column), quotedIdentifier(table)))
        + 1;
}

} // namespace

void TTicketDatabase::Configures()
{
    callLogged(*this, "Configures", {}, [&] {
        try {
            // A damaged store, or a file that is no installed store, is refused before anything writes to it.
            connection().setBackend(std::make_unique<SqliteBackend>(
                AppPaths::file(QStringLiteral("QuilTicket.db")), TicketDatabaseKey(), SqliteBackend::Mode::OpenExisting,
                SqliteBackend::Verification{true, TicketBaseTables()}));
            connection().setKeySource(largestPlusOne);
            connection().connect();
        } catch (const std::exception &e) {
            // The engine says the same few words for faults that ask different things of the site.
            const QString path = AppPaths::file(QStringLiteral("QuilTicket.db"));
            // defaultKey is judged from the settings, not from the key tried, so a settings key
            // equal to the built-in one still gets the ordinary wrong-key message.
            const QString problem = StoreFileProblem(path, InspectStoreFile(path, TicketDatabaseKey().toUtf8()),
                                                     settingsDatabaseKey().isEmpty());
            // Fault::None yields an empty problem, which leaves the engine's message.
            throw ETicketDatabaseException(problem.isEmpty() ? messageOf(e) : problem);
        }
    });
}

SqlConnection &TicketConnection()
{
    TicketStore &store = ticketStore();
    // A failed open is remembered, so later calls rethrow without touching the file.
    if (store.failure)
        throw ETicketDatabaseException(*store.failure);
    if (store.database)
        return store.database->connection();
    store.database = std::make_unique<TTicketDatabase>();
    try {
        store.database->Configures();
    } catch (const ETicketDatabaseException &e) {
        // Dropping the half-configured database keeps a later call from returning it.
        store.database.reset();
        store.failure = e.message();
        throw;
    }
    // UpgradeTicketSchema() calls TicketConnection() again and gets the connection at the
    // store.database check above. An upgrade that throws leaves the database open, so the next
    // call returns it without upgrading.
    UpgradeTicketSchema();
    return store.database->connection();
}

void CloseTicketConnection()
{
    TicketStore &store = ticketStore();
    // Newest first: an object goes before whatever it was built on.
    std::vector<std::function<void()>> releases = std::exchange(store.releases, {});
    for (auto release = releases.rbegin(); release != releases.rend(); ++release)
        (*release)();
    store.database.reset();
    // Clearing the failure lets the next TicketConnection() try the file again.
    store.failure.reset();
}

void AtTicketConnectionClose(std::function<void()> release)
{
    ticketStore().releases.push_back(std::move(release));
}

QString TicketDatabaseKey()
{
    const QString key = settingsDatabaseKey();
    return key.isEmpty() ? QString::fromLatin1(DefaultDatabaseKey) : key;
}

bool IsBuiltInDatabaseKey(const QString &key)
{
    return key == QLatin1String(DefaultDatabaseKey);
}

bool TicketTableExists(const QString &table)
{
    return TicketTableExists(TicketConnection(), table);
}

bool TicketColumnExists(const QString &table, const QString &column)
{
    return TicketColumnExists(TicketConnection(), table, column);
}

qint64 TicketNextId(const QString &table, const QString &column)
{
    return TicketConnection().nextKey(table, column);
}

void UpgradeTicketSchema()
{
    UpgradeTicketSchema(TicketConnection());
}

} // namespace quil
