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

QString quotedLiteral(const QString &text)
{
    return QLatin1Char('\'') + QString(text).replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
}

QString quotedIdentifier(const QString &name)
{
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

QString settingsDatabaseKey()
{
    const auto settings = PropertiesFile::loadIfExists(AppPaths::file(QLatin1String(TTicketConfig::FileName)));
    return settings ? settings->value(QStringLiteral("Ticket.DatabaseKey")) : QString();
}

bool tableExists(SqlConnection &db, const QString &table)
{
    return db.asInteger(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?"), {table})
        > 0;
}

bool columnExists(SqlConnection &db, const QString &table, const QString &column)
{
    // PRAGMA takes no bound parameters: the name goes in as a quoted literal.
    RowIterator rows = db.asIterator(QStringLiteral("PRAGMA table_info(%1)").arg(quotedLiteral(table)));
    while (rows.hasNext()) {
        if (rows.field(QStringLiteral("name")).asString() == column)
            return true;
    }
    return false;
}

// What the upgrade steps add, in their order; an empty column stands for the table itself.
struct SchemaItem {
    const char *table;
    const char *column;
};
const SchemaItem UpgradeItems[] = {
    {"EQUIPAMENTO_CAIXA_ITEM", ""},  {"EQUIPAMENTO_CAIXA_ITEM", "ECI_DATAHORA"},
    {"FICHA_REIMPRESSAO", ""},       {"FICHA_REIMPRESSAO", "FRE_EQP_ID"},
    {"EVENTO", "EVE_LOGO_CABECALHO"}, {"FICHA_VIA", ""},
};

// The ids the terminal assigns are the largest plus one.
qint64 largestPlusOne(SqlConnection &db, const QString &table, const QString &column)
{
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
            const QString problem = StoreFileProblem(path, InspectStoreFile(path, TicketDatabaseKey().toUtf8()),
                                                     settingsDatabaseKey().isEmpty());
            throw ETicketDatabaseException(problem.isEmpty() ? messageOf(e) : problem);
        }
    });
}

SqlConnection &TicketConnection()
{
    TicketStore &store = ticketStore();
    if (store.failure)
        throw ETicketDatabaseException(*store.failure);
    if (store.database)
        return store.database->connection();
    store.database = std::make_unique<TTicketDatabase>();
    try {
        store.database->Configures();
    } catch (const ETicketDatabaseException &e) {
        store.database.reset();
        store.failure = e.message();
        throw;
    }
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
    store.failure.reset();
}

void AtTicketConnectionClose(std::function<void()> release)
{
    ticketStore().releases.push_back(std::move(release));
}

QStringList TicketBaseTables()
{
    return {QStringLiteral("CATEGORIA"),         QStringLiteral("ORGANIZADOR"), QStringLiteral("EVENTO"),
            QStringLiteral("FICHA"),             QStringLiteral("FICHA_VENDA"), QStringLiteral("EQUIPAMENTO"),
            QStringLiteral("EQUIPAMENTO_CAIXA")};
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
    return tableExists(TicketConnection(), table);
}

bool TicketColumnExists(const QString &table, const QString &column)
{
    return columnExists(TicketConnection(), table, column);
}

qint64 TicketNextId(const QString &table, const QString &column)
{
    return TicketConnection().nextKey(table, column);
}

// A new step names what it adds in UpgradeItems, for MissingTicketUpgrades.
void UpgradeTicketSchema()
{
    UpgradeTicketSchema(TicketConnection());
}

void UpgradeTicketSchema(SqlConnection &db)
{
    // 1. Cash register items.
    if (!tableExists(db, QStringLiteral("EQUIPAMENTO_CAIXA_ITEM"))) {
        db.execute(QStringLiteral(
            "CREATE TABLE EQUIPAMENTO_CAIXA_ITEM ("
            " ECI_ID INTEGER NOT NULL PRIMARY KEY,"
            " ECI_EQC_ID INTEGER NOT NULL CONSTRAINT FK_ECI_EQC REFERENCES EQUIPAMENTO_CAIXA(EQC_ID)"
            " ON DELETE CASCADE ON UPDATE CASCADE,"
            " ECI_TIPO INTEGER NOT NULL,"
            " ECI_DATAHORA TIMESTAMP NOT NULL,"
            " ECI_VALOR NUMERIC(15, 2) NOT NULL,"
            " ECI_DESCRICAO VARCHAR(20) NOT NULL);"));
    }
    if (!columnExists(db, QStringLiteral("EQUIPAMENTO_CAIXA_ITEM"), QStringLiteral("ECI_DATAHORA")))
        db.execute(QStringLiteral("ALTER TABLE EQUIPAMENTO_CAIXA_ITEM ADD COLUMN ECI_DATAHORA TIMESTAMP"));

    // 2. Reprints; rows of a table older than FRE_EQP_ID belong to this terminal's equipment.
    if (!tableExists(db, QStringLiteral("FICHA_REIMPRESSAO"))) {
        db.execute(QStringLiteral(
            "CREATE TABLE FICHA_REIMPRESSAO ("
            " FRE_ID INTEGER NOT NULL PRIMARY KEY,"
            " FRE_FIC_ID INTEGER NOT NULL CONSTRAINT FK_FRE_FIC REFERENCES FICHA(FIC_ID)"
            " ON DELETE CASCADE ON UPDATE CASCADE,"
            " FRE_EQP_ID INTEGER NOT NULL CONSTRAINT FK_FRE_EQP REFERENCES EQUIPAMENTO(EQP_ID)"
            " ON DELETE CASCADE ON UPDATE CASCADE,"
            " FRE_ONLINE SMALLINT NOT NULL,"
            " FRE_DATA_HORA TIMESTAMP NOT NULL );"));
    }
    if (!columnExists(db, QStringLiteral("FICHA_REIMPRESSAO"), QStringLiteral("FRE_EQP_ID"))) {
        db.execute(QStringLiteral("ALTER TABLE FICHA_REIMPRESSAO ADD COLUMN FRE_EQP_ID INTEGER CONSTRAINT FK_FRE_EQP"
                                  " REFERENCES EQUIPAMENTO(EQP_ID) ON DELETE CASCADE ON UPDATE CASCADE;"));
        const qint64 equipamentoId = db.asInteger(QStringLiteral("SELECT EQP_ID FROM EQUIPAMENTO"));
        if (equipamentoId > 0) {
            db.execute(QStringLiteral("UPDATE FICHA_REIMPRESSAO SET FRE_EQP_ID = ? WHERE FRE_EQP_ID IS NULL;"),
                       {equipamentoId});
        }
    }

    // 3. Event logo.
    if (!columnExists(db, QStringLiteral("EVENTO"), QStringLiteral("EVE_LOGO_CABECALHO")))
        db.execute(QStringLiteral("ALTER TABLE EVENTO ADD COLUMN EVE_LOGO_CABECALHO BLOB"));

    // 4. Sales left unprinted by an earlier run are never printed automatically later.
    db.execute(QStringLiteral("UPDATE FICHA_VENDA SET FVE_IMPRESSA = 1 WHERE FVE_IMPRESSA = 0;"));

    // 5. Vias.
    if (!tableExists(db, QStringLiteral("FICHA_VIA"))) {
        db.execute(QStringLiteral(
            "CREATE TABLE FICHA_VIA ("
            " FIV_ID INT64 NOT NULL,"
            " FIV_FIC_ID INT64 NOT NULL CONSTRAINT FK_FIV_FIC_ID REFERENCES FICHA(FIC_ID)"
            " ON DELETE CASCADE ON UPDATE CASCADE,"
            " FIV_NUMERO INT64,"
            " FIV_DESCRICAO VARCHAR(100),"
            " FIV_VALOR NUMERIC(15, 2),"
            " CONSTRAINT PK_FICHA_VIA PRIMARY KEY (FIV_ID) );"));
    }

    // Indexes of the tables the upgrade creates: the synchronisation state counts the unsent
    // reprints, and every ticket query joins a sale's vias through its ficha.
    db.execute(QStringLiteral("CREATE INDEX IF NOT EXISTS IX_FRE_ONLINE ON FICHA_REIMPRESSAO (FRE_ONLINE)"));
    db.execute(QStringLiteral("CREATE INDEX IF NOT EXISTS IX_FIV_FIC_ID ON FICHA_VIA (FIV_FIC_ID)"));
}

QStringList MissingTicketUpgrades(SqlConnection &db)
{
    QStringList missing;
    for (const SchemaItem &item : UpgradeItems) {
        const QString table = QLatin1String(item.table);
        const QString column = QLatin1String(item.column);
        if (!tableExists(db, table)) {
            if (!missing.contains(table))
                missing << table;
        } else if (!column.isEmpty() && !columnExists(db, table, column)) {
            missing << table + QLatin1Char('.') + column;
        }
    }
    return missing;
}

} // namespace quil
