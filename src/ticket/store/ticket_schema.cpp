#include "ticket/store/ticket_schema.h"

#include "base/record_set.h"
#include "base/sql_connection.h"
#include "ticket/store/sqlite_backend.h"

#include <array>
#include <iterator>
#include <memory>

namespace quil {

namespace {

QString quotedLiteral(const QString &text)
{
    return QLatin1Char('\'') + QString(text).replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
}

// What the installation creates: the tables a site's terminal has always had, with the
// indexes of the queries on them.
const char *const BaseStatements[] = {
    "CREATE TABLE CATEGORIA ("
    " CAT_ID INTEGER NOT NULL PRIMARY KEY,"
    " CAT_DESCRICAO VARCHAR(100) NOT NULL)",
    "CREATE TABLE ORGANIZADOR ("
    " ORG_ID INTEGER NOT NULL PRIMARY KEY,"
    " ORG_NOME VARCHAR(100) NOT NULL,"
    " ORG_CPFCNPJ VARCHAR(18),"
    " ORG_RESPONSAVEL VARCHAR(100),"
    " ORG_EMAIL VARCHAR(100),"
    " ORG_FONE VARCHAR(20),"
    " ORG_CABECALHO VARCHAR(50),"
    " ORG_LOGO_CABECALHO BLOB)",
    "CREATE TABLE EVENTO ("
    " EVE_ID INTEGER NOT NULL PRIMARY KEY,"
    " EVE_CAT_ID INTEGER,"
    " EVE_ORG_ID INTEGER,"
    " EVE_NOME VARCHAR(200) NOT NULL,"
    " EVE_DESCRICAO TEXT,"
    " EVE_DT_INICIO DATE,"
    " EVE_HR_INICIO TIME,"
    " EVE_DT_FIM DATE,"
    " EVE_HR_FIM TIME,"
    " EVE_LOCAL VARCHAR(100) NOT NULL,"
    " EVE_CEP VARCHAR(15),"
    " EVE_ENDERECO VARCHAR(200),"
    " EVE_COMPLEMENTO VARCHAR(100),"
    " EVE_BAIRRO VARCHAR(100),"
    " EVE_CIDADE VARCHAR(100),"
    " EVE_ENDNRO VARCHAR(20),"
    " EVE_UF CHAR(2),"
    " EVE_SITUACAO VARCHAR(15) NOT NULL,"
    " EVE_EXCLUIDO CHAR(1) NOT NULL)",
    "CREATE TABLE FICHA ("
    " FIC_ID INTEGER NOT NULL PRIMARY KEY,"
    " FIC_EVE_ID INTEGER NOT NULL,"
    " FIC_NUMERO INTEGER NOT NULL,"
    " FIC_DESCRICAO VARCHAR(100) NOT NULL,"
    " FIC_VALOR NUMERIC(15, 2) NOT NULL,"
    " FIC_IMG BLOB,"
    " FIC_EXCLUIDO SMALLINT NOT NULL)",
    "CREATE TABLE FICHA_VENDA ("
    " FVE_ID INTEGER NOT NULL PRIMARY KEY,"
    " FVE_FIC_ID INTEGER NOT NULL,"
    " FVE_VALOR NUMERIC(15, 2) NOT NULL,"
    " FVE_DTHR TIMESTAMP NOT NULL,"
    " FVE_EAN VARCHAR(128) NOT NULL,"
    " FVE_ONLINE SMALLINT NOT NULL,"
    " FVE_IMPRESSA SMALLINT,"
    " FVE_EQP_ID INTEGER NOT NULL,"
    " FVE_EQC_ID INTEGER NOT NULL)",
    "CREATE TABLE EQUIPAMENTO ("
    " EQP_ID INTEGER NOT NULL PRIMARY KEY,"
    " EQP_NOME VARCHAR(100) NOT NULL,"
    " EQP_DESCRICAO VARCHAR(100),"
    " EQP_CORTESIA SMALLINT,"
    " EQP_SERIAL VARCHAR(32),"
    " EQP_APIKEY VARCHAR(32),"
    " EQP_EXCLUIDO SMALLINT,"
    " EQP_CAIXA_SITUACAO VARCHAR(15) NOT NULL)",
    "CREATE TABLE EQUIPAMENTO_CAIXA ("
    " EQC_ID INTEGER NOT NULL PRIMARY KEY,"
    " EQC_EQP_ID INTEGER NOT NULL,"
    " EQC_EVE_ID INTEGER NOT NULL,"
    " EQC_DTHR_ABERTURA TIMESTAMP NOT NULL,"
    " EQC_DTHR_FECHAMENTO TIMESTAMP,"
    " EQC_ONLINE SMALLINT NOT NULL)",
    // Reprint search by period, printing of unprinted sales, offline counts and uploads,
    // the cash register's sales (closing report), the sale screen's fichas.
    "CREATE INDEX IX_FVE_DTHR ON FICHA_VENDA (FVE_DTHR)",
    "CREATE INDEX IX_FVE_IMPRESSA ON FICHA_VENDA (FVE_IMPRESSA)",
    "CREATE INDEX IX_FVE_ONLINE ON FICHA_VENDA (FVE_ONLINE)",
    "CREATE INDEX IX_FVE_EQC_ID ON FICHA_VENDA (FVE_EQC_ID)",
    "CREATE INDEX IX_FIC_EVE_ID ON FICHA (FIC_EVE_ID)",
    "CREATE INDEX IX_EQC_EQP_ID ON EQUIPAMENTO_CAIXA (EQC_EQP_ID)",
    // The synchronisation state's counts of active fichas and unsent cash registers.
    "CREATE INDEX IX_FIC_EXCLUIDO ON FICHA (FIC_EXCLUIDO)",
    "CREATE INDEX IX_EQC_ONLINE ON EQUIPAMENTO_CAIXA (EQC_ONLINE)",
};

// 1. Cash register items.
void cashRegisterItems(SqlConnection &db)
{
    if (!TicketTableExists(db, QStringLiteral("EQUIPAMENTO_CAIXA_ITEM"))) {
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
    if (!TicketColumnExists(db, QStringLiteral("EQUIPAMENTO_CAIXA_ITEM"), QStringLiteral("ECI_DATAHORA")))
        db.execute(QStringLiteral("ALTER TABLE EQUIPAMENTO_CAIXA_ITEM ADD COLUMN ECI_DATAHORA TIMESTAMP"));
}

// 2. Reprints; rows of a table older than FRE_EQP_ID belong to this terminal's equipment.
void reprints(SqlConnection &db)
{
    if (!TicketTableExists(db, QStringLiteral("FICHA_REIMPRESSAO"))) {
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
    if (!TicketColumnExists(db, QStringLiteral("FICHA_REIMPRESSAO"), QStringLiteral("FRE_EQP_ID"))) {
        db.execute(QStringLiteral("ALTER TABLE FICHA_REIMPRESSAO ADD COLUMN FRE_EQP_ID INTEGER CONSTRAINT FK_FRE_EQP"
                                  " REFERENCES EQUIPAMENTO(EQP_ID) ON DELETE CASCADE ON UPDATE CASCADE;"));
        const qint64 equipamentoId = db.asInteger(QStringLiteral("SELECT EQP_ID FROM EQUIPAMENTO"));
        if (equipamentoId > 0) {
            db.execute(QStringLiteral("UPDATE FICHA_REIMPRESSAO SET FRE_EQP_ID = ? WHERE FRE_EQP_ID IS NULL;"),
                       {equipamentoId});
        }
    }
}

// 3. Event logo.
void eventLogo(SqlConnection &db)
{
    if (!TicketColumnExists(db, QStringLiteral("EVENTO"), QStringLiteral("EVE_LOGO_CABECALHO")))
        db.execute(QStringLiteral("ALTER TABLE EVENTO ADD COLUMN EVE_LOGO_CABECALHO BLOB"));
}

// 4. Sales left unprinted by an earlier run are never printed automatically later.
void unprintedSalesReadPrinted(SqlConnection &db)
{
    db.execute(QStringLiteral("UPDATE FICHA_VENDA SET FVE_IMPRESSA = 1 WHERE FVE_IMPRESSA = 0;"));
}

// 5. Vias.
void vias(SqlConnection &db)
{
    if (!TicketTableExists(db, QStringLiteral("FICHA_VIA"))) {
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
}

// 6. Whether each register item reached the web service, which takes the items after their
// register. Items of registers delivered before this step count as delivered: a server-mode
// upload sends a register's items with it, never later, and a back end may no longer hold a
// register delivered long ago (it would refuse its items at every run). The column and its
// first values are one transaction, so a crash between them cannot leave old items pending.
void cashRegisterItemsOnline(SqlConnection &db)
{
    if (TicketColumnExists(db, QStringLiteral("EQUIPAMENTO_CAIXA_ITEM"), QStringLiteral("ECI_ONLINE")))
        return;
    Transaction tx(db);
    db.execute(QStringLiteral("ALTER TABLE EQUIPAMENTO_CAIXA_ITEM ADD COLUMN ECI_ONLINE SMALLINT NOT NULL DEFAULT 0"));
    db.execute(QStringLiteral("UPDATE EQUIPAMENTO_CAIXA_ITEM SET ECI_ONLINE = 1 WHERE ECI_EQC_ID IN"
                              " (SELECT EQC_ID FROM EQUIPAMENTO_CAIXA WHERE EQC_ONLINE = 1)"));
    tx.commit();
}

// A table (no column) or a column that an upgrade step adds.
struct SchemaItem {
    const char *table = nullptr;
    const char *column = nullptr;
};

struct UpgradeStep {
    int version;
    // What the step adds, for MissingTicketUpgrades; nothing for a step that only changes rows.
    std::array<SchemaItem, 2> adds;
    void (*run)(SqlConnection &db);
};

// Every step, oldest first; each runs on every start and does only what is missing.
constexpr UpgradeStep UpgradeSteps[] = {
    {1, {{{"EQUIPAMENTO_CAIXA_ITEM"}, {"EQUIPAMENTO_CAIXA_ITEM", "ECI_DATAHORA"}}}, &cashRegisterItems},
    {2, {{{"FICHA_REIMPRESSAO"}, {"FICHA_REIMPRESSAO", "FRE_EQP_ID"}}}, &reprints},
    {3, {{{"EVENTO", "EVE_LOGO_CABECALHO"}}}, &eventLogo},
    {4, {}, &unprintedSalesReadPrinted},
    {5, {{{"FICHA_VIA"}}}, &vias},
    {6, {{{"EQUIPAMENTO_CAIXA_ITEM", "ECI_ONLINE"}}}, &cashRegisterItemsOnline},
};

constexpr bool numberedInOrder()
{
    int version = 0;
    for (const UpgradeStep &step : UpgradeSteps) {
        if (step.version != ++version)
            return false;
    }
    return version == TicketSchemaVersion;
}
static_assert(numberedInOrder(), "the upgrade steps are 1 to TicketSchemaVersion, in order");

} // namespace

QStringList TicketBaseTables()
{
    return {QStringLiteral("CATEGORIA"),         QStringLiteral("ORGANIZADOR"), QStringLiteral("EVENTO"),
            QStringLiteral("FICHA"),             QStringLiteral("FICHA_VENDA"), QStringLiteral("EQUIPAMENTO"),
            QStringLiteral("EQUIPAMENTO_CAIXA")};
}

void CreateTicketBaseTables(SqlConnection &db)
{
    Transaction tx(db);
    for (const char *sql : BaseStatements)
        db.execute(QString::fromLatin1(sql));
    tx.commit();
}

void UpgradeTicketSchema(SqlConnection &db)
{
    for (const UpgradeStep &step : UpgradeSteps)
        step.run(db);

    // Indexes of the tables the upgrade creates: the synchronisation state counts the unsent
    // reprints, and every ticket query joins a sale's vias through its ficha.
    db.execute(QStringLiteral("CREATE INDEX IF NOT EXISTS IX_FRE_ONLINE ON FICHA_REIMPRESSAO (FRE_ONLINE)"));
    db.execute(QStringLiteral("CREATE INDEX IF NOT EXISTS IX_FIV_FIC_ID ON FICHA_VIA (FIV_FIC_ID)"));
    // The web upload reads the items not yet delivered.
    db.execute(QStringLiteral("CREATE INDEX IF NOT EXISTS IX_ECI_ONLINE ON EQUIPAMENTO_CAIXA_ITEM (ECI_ONLINE)"));
    // A sale looks each new barcode up, so no two tickets of the terminal share one.
    db.execute(QStringLiteral("CREATE INDEX IF NOT EXISTS IX_FVE_EAN ON FICHA_VENDA (FVE_EAN)"));
}

QStringList MissingTicketUpgrades(SqlConnection &db)
{
    QStringList missing;
    for (const UpgradeStep &step : UpgradeSteps) {
        for (const SchemaItem &item : step.adds) {
            if (!item.table)
                continue;
            const QString table = QLatin1String(item.table);
            if (!TicketTableExists(db, table)) {
                if (!missing.contains(table))
                    missing << table;
            } else if (item.column && !TicketColumnExists(db, table, QLatin1String(item.column))) {
                missing << table + QLatin1Char('.') + QLatin1String(item.column);
            }
        }
    }
    return missing;
}

void CreateTicketDatabase(const QString &path, const QString &key)
{
    SqlConnection db(std::make_unique<SqliteBackend>(path, key, SqliteBackend::Mode::Create));
    CreateTicketBaseTables(db);
    UpgradeTicketSchema(db);
    db.disconnect();
}

bool TicketTableExists(SqlConnection &db, const QString &table)
{
    return db.asInteger(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?"), {table})
        > 0;
}

bool TicketColumnExists(SqlConnection &db, const QString &table, const QString &column)
{
    // PRAGMA takes no bound parameters: the name goes in as a quoted literal.
    RowIterator rows = db.asIterator(QStringLiteral("PRAGMA table_info(%1)").arg(quotedLiteral(table)));
    while (rows.hasNext()) {
        if (rows.field(QStringLiteral("name")).asString() == column)
            return true;
    }
    return false;
}

} // namespace quil
