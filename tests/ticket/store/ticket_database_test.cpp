/*
 * Tests the process-wide ticket database connection, which TicketConnection opens and upgrades and
 * CloseTicketConnection drops, together with the catalogue helpers, TicketNextId,
 * TicketDatabaseKey and MissingTicketUpgrades. The fixture first prepares QuilTicket.db in a
 * temporary terminal folder with install, through its own SqliteBackend connection that closes
 * before the shared one opens, so each test sees what a start does to a prepared file. A
 * parameterised suite builds ten kinds of unusable file and checks that each refusal is worded for
 * the operator, changes no file and is repeated without a retry. TearDown closes the shared
 * connection after every test.
 */
#include "base/record_set.h"
#include "base/sql_connection.h"
#include "support/log_recorder.h"
#include "support/temp_terminal.h"
#include "ticket/store/sqlite_backend.h"
#include "ticket/store/ticket_database.h"
#include "ticket/store/ticket_schema.h"

#include <QDir>
#include <QMap>
#include <QProcess>
#include <gtest/gtest.h>
#include <unistd.h>

namespace quil {
namespace {

// The file the shared connection opens inside the terminal folder; install writes under the same
// name, and the expected error texts and log line name it.
const QString DbName = QStringLiteral("QuilTicket.db");

class TicketDatabaseTest : public ::testing::Test {
protected:
    // The shared connection lives beyond a single fixture, so each test closes it and the next
    // test opens the file in its own folder.
    void TearDown() override { CloseTicketConnection(); }

    // A database in the terminal folder with the installed base tables, changed by `sql`.
    void install(const QStringList &sql = {}, const QString &key = TicketDatabaseKey())
    {
        // Create mode makes the file under the given key. This connection closes when install
        // returns, before any TicketConnection call, so the statements in sql are applied as plain
        // setup and do not pass through the upgrade.
        SqlConnection db(std::make_unique<SqliteBackend>(terminal.file(DbName), key, SqliteBackend::Mode::Create));
        CreateTicketBaseTables(db);
        for (const QString &statement : sql)
            db.execute(statement);
    }

    // Schema text of every object, to compare two starts.
    static QString schema()
    {
        QStringList lines;
        // Reads through TicketConnection, so a call while the shared connection is closed opens
        // and upgrades the file first; ordering by name makes two readings comparable line by
        // line.
        RowIterator rows = TicketConnection().asIterator(QStringLiteral("SELECT sql FROM sqlite_master ORDER BY name"));
        while (rows.hasNext())
            lines << rows.field(0).asString();
        return lines.join(QLatin1Char('\n'));
    }

    test::TempTerminal terminal;
};

TEST_F(TicketDatabaseTest, FirstStartAddsTheThreeTablesAndASecondStartChangesNothing)
{
    install();
    // The base tables lack these three tables and the logo column, since the old-file tests can
    // create them after CreateTicketBaseTables; they exist here only because the shared connection
    // upgraded the file.
    EXPECT_TRUE(TicketTableExists(QStringLiteral("EQUIPAMENTO_CAIXA_ITEM")));
    EXPECT_TRUE(TicketTableExists(QStringLiteral("FICHA_REIMPRESSAO")));
    EXPECT_TRUE(TicketTableExists(QStringLiteral("FICHA_VIA")));
    EXPECT_TRUE(TicketColumnExists(QStringLiteral("EVENTO"), QStringLiteral("EVE_LOGO_CABECALHO")));
    const QString first = schema();

    // Closing makes the next schema() call open the file again, which runs the upgrade a second
    // time over an already upgraded file; equal text means that pass added and altered nothing.
    CloseTicketConnection();
    EXPECT_EQ(schema(), first);
}

TEST_F(TicketDatabaseTest, ConnectionRunsInWalModeWithFullSync)
{
    install();
    EXPECT_EQ(TicketConnection().asText(QStringLiteral("PRAGMA journal_mode")), QStringLiteral("wal"));
    EXPECT_EQ(TicketConnection().asInteger(QStringLiteral("PRAGMA synchronous")), 2); // FULL
}

TEST_F(TicketDatabaseTest, ReprintsOfAnOldTableGetTheEquipmentId)
{
    const QStringList oldReprints = {
        QStringLiteral("CREATE TABLE FICHA_REIMPRESSAO (FRE_ID INTEGER NOT NULL PRIMARY KEY, FRE_FIC_ID INTEGER NOT NULL,"
                       " FRE_ONLINE SMALLINT NOT NULL, FRE_DATA_HORA TIMESTAMP NOT NULL)"),
        QStringLiteral("INSERT INTO FICHA_REIMPRESSAO VALUES (1, 3, 0, '2024-05-01 10:00:00.000')"),
        QStringLiteral("INSERT INTO FICHA_REIMPRESSAO VALUES (2, 4, 1, '2024-05-01 11:00:00.000')"),
    };
    // With equipment row 7 present, the upgrade adds the equipment column to the old reprint table
    // and fills both existing reprints with 7.
    install(oldReprints + QStringList{QStringLiteral(
        "INSERT INTO EQUIPAMENTO (EQP_ID, EQP_NOME, EQP_CAIXA_SITUACAO) VALUES (7, 'Caixa', 'Fechado')")});
    EXPECT_EQ(TicketConnection().asInteger(QStringLiteral("SELECT COUNT(*) FROM FICHA_REIMPRESSAO WHERE FRE_EQP_ID = 7")), 2);
    // The shared connection is closed before the file is removed, so the next install starts from
    // no file at all.
    CloseTicketConnection();

    QFile::remove(terminal.file(DbName));
    // The same old table, but now with no equipment row, so the upgrade can only add the column
    // and leave both reprints NULL.
    install(oldReprints);
    EXPECT_TRUE(TicketColumnExists(QStringLiteral("FICHA_REIMPRESSAO"), QStringLiteral("FRE_EQP_ID")));
    EXPECT_EQ(TicketConnection().asInteger(QStringLiteral("SELECT COUNT(*) FROM FICHA_REIMPRESSAO WHERE FRE_EQP_ID IS NULL")), 2);
}

TEST_F(TicketDatabaseTest, ItemsTableWithoutTimeGainsANullableColumn)
{
    install({QStringLiteral("CREATE TABLE EQUIPAMENTO_CAIXA_ITEM (ECI_ID INTEGER NOT NULL PRIMARY KEY, ECI_EQC_ID INTEGER NOT NULL,"
                            " ECI_TIPO INTEGER NOT NULL, ECI_VALOR NUMERIC(15, 2) NOT NULL, ECI_DESCRICAO VARCHAR(20) NOT NULL)"),
             QStringLiteral("INSERT INTO EQUIPAMENTO_CAIXA_ITEM VALUES (1, 1, 1, 100, 'Abertura')")});
    bool nullable = false;
    // table_info returns one row per column, with its name and a notnull flag; the added time
    // column must have 0 there, because the row already in the table has no time to fill it.
    RowIterator columns = TicketConnection().asIterator(QStringLiteral("PRAGMA table_info('EQUIPAMENTO_CAIXA_ITEM')"));
    while (columns.hasNext()) {
        if (columns.field(QStringLiteral("name")).asString() == QLatin1String("ECI_DATAHORA"))
            nullable = columns.field(QStringLiteral("notnull")).asInteger() == 0;
    }
    EXPECT_TRUE(nullable);
    // The row inserted before the upgrade reads NULL in the new column.
    EXPECT_TRUE(TicketConnection().asValue(QStringLiteral("SELECT ECI_DATAHORA FROM EQUIPAMENTO_CAIXA_ITEM")).isNull());
}

// The delivery mark of the items: those of registers delivered before the upgrade count as
// delivered (no back end would take them any more), the others and every new one wait.
TEST_F(TicketDatabaseTest, ItemsOfRegistersDeliveredBeforeTheUpgradeCountAsDelivered)
{
    install({QStringLiteral("CREATE TABLE EQUIPAMENTO_CAIXA_ITEM (ECI_ID INTEGER NOT NULL PRIMARY KEY, ECI_EQC_ID INTEGER NOT NULL,"
                            " ECI_TIPO INTEGER NOT NULL, ECI_DATAHORA TIMESTAMP NOT NULL, ECI_VALOR NUMERIC(15, 2) NOT NULL,"
                            " ECI_DESCRICAO VARCHAR(20) NOT NULL)"),
             QStringLiteral("INSERT INTO EQUIPAMENTO_CAIXA VALUES (1, 1, 1, '2024-05-01 10:00:00.000', '2024-05-01 18:00:00.000', 1)"),
             QStringLiteral("INSERT INTO EQUIPAMENTO_CAIXA VALUES (2, 1, 1, '2024-05-02 10:00:00.000', '2024-05-02 18:00:00.000', 0)"),
             QStringLiteral("INSERT INTO EQUIPAMENTO_CAIXA VALUES (3, 1, 1, '2024-05-03 10:00:00.000', NULL, 0)"),
             QStringLiteral("INSERT INTO EQUIPAMENTO_CAIXA_ITEM VALUES (1, 1, 1, '2024-05-01 10:00:00.000', 100, 'Abertura')"),
             QStringLiteral("INSERT INTO EQUIPAMENTO_CAIXA_ITEM VALUES (2, 1, -1, '2024-05-01 12:00:00.000', 30, 'Retirada')"),
             QStringLiteral("INSERT INTO EQUIPAMENTO_CAIXA_ITEM VALUES (3, 2, 1, '2024-05-02 10:00:00.000', 50, 'Abertura')"),
             QStringLiteral("INSERT INTO EQUIPAMENTO_CAIXA_ITEM VALUES (4, 3, 1, '2024-05-03 10:00:00.000', 80, 'Abertura')")});
    SqlConnection &db = TicketConnection();
    // Register 1 is the only one inserted with 1 in its last column, so its items 1 and 2 read 1.
    // Item 3 of closed but undelivered register 2 and item 4 of still-open register 3 read 0.
    EXPECT_EQ(db.asText(QStringLiteral("SELECT GROUP_CONCAT(ECI_ID || ':' || ECI_ONLINE, ' ') FROM"
                                       " (SELECT * FROM EQUIPAMENTO_CAIXA_ITEM ORDER BY ECI_ID)")),
              QStringLiteral("1:1 2:1 3:0 4:0"));
    // A row added after the upgrade without naming the delivery column gets 0.
    db.execute(QStringLiteral("INSERT INTO EQUIPAMENTO_CAIXA_ITEM (ECI_ID, ECI_EQC_ID, ECI_TIPO, ECI_DATAHORA, ECI_VALOR,"
                              " ECI_DESCRICAO) VALUES (5, 3, -1, '2024-05-03 11:00:00.000', 10, 'Retirada')"));
    EXPECT_EQ(db.asInteger(QStringLiteral("SELECT ECI_ONLINE FROM EQUIPAMENTO_CAIXA_ITEM WHERE ECI_ID = 5")), 0);
    // A later start leaves the marks as they are.
    db.execute(QStringLiteral("UPDATE EQUIPAMENTO_CAIXA SET EQC_ONLINE = 1"));
    // After every register is marked delivered and the connection starts again, three items still
    // wait (3, 4 and the new 5), so the marks are derived only once, when the column is added.
    CloseTicketConnection();
    EXPECT_EQ(TicketConnection().asInteger(QStringLiteral("SELECT COUNT(*) FROM EQUIPAMENTO_CAIXA_ITEM WHERE ECI_ONLINE = 0")), 3);
}

// The list the folder check reads must follow the upgrade: what an old file lacks, then nothing.
TEST_F(TicketDatabaseTest, MissingUpgradesNameWhatTheUpgradeAdds)
{
    install({QStringLiteral("CREATE TABLE EQUIPAMENTO_CAIXA_ITEM (ECI_ID INTEGER NOT NULL PRIMARY KEY, ECI_EQC_ID INTEGER NOT NULL)"),
             QStringLiteral("CREATE TABLE FICHA_REIMPRESSAO (FRE_ID INTEGER NOT NULL PRIMARY KEY,"
                            " FRE_FIC_ID INTEGER NOT NULL, FRE_ONLINE SMALLINT NOT NULL, FRE_DATA_HORA TIMESTAMP NOT NULL)")});
    // Uses its own read-only connection, so this check never goes through the shared connection
    // and never upgrades the file; the rejected CREATE shows nothing can be written through it.
    const auto missing = [&] {
        SqlConnection db(std::make_unique<SqliteBackend>(terminal.file(DbName), TicketDatabaseKey(),
                                                         SqliteBackend::Mode::ReadOnly));
        EXPECT_THROW(db.execute(QStringLiteral("CREATE TABLE FICHA_VIA (FIV_ID INTEGER)")), EQuilDBEngineException);
        return MissingTicketUpgrades(db);
    };
    // The comparison depends on the order MissingTicketUpgrades reports: the two old tables'
    // missing columns, then the logo column, the via table and the items' delivery column.
    EXPECT_EQ(missing(), (QStringList{"EQUIPAMENTO_CAIXA_ITEM.ECI_DATAHORA", "FICHA_REIMPRESSAO.FRE_EQP_ID",
                                      "EVENTO.EVE_LOGO_CABECALHO", "FICHA_VIA", "EQUIPAMENTO_CAIXA_ITEM.ECI_ONLINE"}));
    // Opening the shared connection once upgrades the file, and it is closed again before the
    // second read-only check.
    TicketConnection();
    CloseTicketConnection();
    EXPECT_EQ(missing(), QStringList());
}

// The installed and upgraded store: the sale queries, the synchronisation state's counts
// and the via lookups cost what they select, not what the store holds.
TEST_F(TicketDatabaseTest, StoreQueriesUseTheIndexes)
{
    install();
    const struct {
        const char *sql;
        const char *index;
    } cases[] = {
        {"SELECT COUNT(*) FROM FICHA_VENDA WHERE FVE_DTHR BETWEEN ? AND ?", "IX_FVE_DTHR"},
        {"SELECT COUNT(*) FROM FICHA_VENDA WHERE FVE_IMPRESSA = ?", "IX_FVE_IMPRESSA"},
        {"SELECT COUNT(*) FROM FICHA_VENDA WHERE FVE_ONLINE = ?", "IX_FVE_ONLINE"},
        {"SELECT COUNT(*) FROM FICHA_VENDA WHERE FVE_EQC_ID = ?", "IX_FVE_EQC_ID"},
        {"SELECT COUNT(*) FROM FICHA_REIMPRESSAO WHERE FRE_ONLINE = ?", "IX_FRE_ONLINE"},
        {"SELECT COUNT(*) FROM FICHA WHERE FIC_EXCLUIDO = ?", "IX_FIC_EXCLUIDO"},
        {"SELECT COUNT(*) FROM EQUIPAMENTO_CAIXA WHERE EQC_ONLINE = ?", "IX_EQC_ONLINE"},
        {"SELECT FIV_ID FROM FICHA_VIA WHERE FIV_FIC_ID = ?", "IX_FIV_FIC_ID"},
        {"SELECT ECI_ID FROM EQUIPAMENTO_CAIXA_ITEM WHERE ECI_ONLINE = ?", "IX_ECI_ONLINE"},
    };
    for (const auto &c : cases) {
        const QString sql = QString::fromLatin1(c.sql);
        // Binds 0 to every placeholder: two values for the BETWEEN query and one for each of the
        // others.
        const SqlParams params(sql.count(QLatin1Char('?')), SqlValue(0));
        // EXPLAIN QUERY PLAN returns one row per step, with its description in the detail column;
        // only the first row is checked, and it must name the expected index.
        RowIterator plan = TicketConnection().asIterator(QStringLiteral("EXPLAIN QUERY PLAN ") + sql, params);
        ASSERT_TRUE(plan.hasNext());
        EXPECT_TRUE(plan.field(QStringLiteral("detail")).asString().contains(QLatin1String(c.index))) << c.sql;
    }
}

TEST_F(TicketDatabaseTest, UnprintedSalesOfAnEarlierRunReadPrinted)
{
    // The seventh value is the printed flag: two sales are inserted with 0 and one with NULL.
    const QString sale = QStringLiteral("INSERT INTO FICHA_VENDA VALUES (%1, 1, 2.5, '2024-05-01 10:00:00.000', 'E', 0, %2, 1, 1)");
    install({sale.arg(1).arg(QStringLiteral("0")), sale.arg(2).arg(QStringLiteral("0")), sale.arg(3).arg(QStringLiteral("NULL"))});
    SqlConnection &db = TicketConnection();
    // Opening the shared connection turns the two 0 sales into printed ones, while the NULL sale
    // stays NULL.
    EXPECT_EQ(db.asInteger(QStringLiteral("SELECT COUNT(*) FROM FICHA_VENDA WHERE FVE_IMPRESSA = 1")), 2);
    EXPECT_EQ(db.asInteger(QStringLiteral("SELECT COUNT(*) FROM FICHA_VENDA WHERE FVE_IMPRESSA IS NULL")), 1);
}

TEST_F(TicketDatabaseTest, NextIdIsTheLargestPlusOne)
{
    install();
    // An empty table gives 1.
    EXPECT_EQ(TicketNextId(QStringLiteral("FICHA_VENDA"), QStringLiteral("FVE_ID")), 1);
    SqlConnection &db = TicketConnection();
    for (int id : {3, 41, 17})
        db.execute(QStringLiteral("INSERT INTO EQUIPAMENTO_CAIXA VALUES (?, 1, 1, '2024-05-01 10:00:00.000', NULL, 0)"), {id});
    // Deleting 3 and 17 leaves only 41, so the next id is 41 + 1 = 42; the gaps below it are not
    // reused.
    db.execute(QStringLiteral("DELETE FROM EQUIPAMENTO_CAIXA WHERE EQC_ID < 41"));
    EXPECT_EQ(TicketNextId(QStringLiteral("EQUIPAMENTO_CAIXA"), QStringLiteral("EQC_ID")), 42);
}

TEST_F(TicketDatabaseTest, CatalogueChecksCompareNamesExactly)
{
    install();
    EXPECT_TRUE(TicketColumnExists(QStringLiteral("EVENTO"), QStringLiteral("EVE_LOGO_CABECALHO")));
    // Names are matched case by case, although SQLite itself treats identifiers without regard to
    // case.
    EXPECT_FALSE(TicketColumnExists(QStringLiteral("EVENTO"), QStringLiteral("eve_logo_cabecalho")));
    EXPECT_FALSE(TicketColumnExists(QStringLiteral("NADA"), QStringLiteral("EVE_ID")));
    // A table name carrying quotes and statement text is just a name that does not exist, so the
    // check returns false and EVENTO is still found below.
    EXPECT_FALSE(TicketColumnExists(QStringLiteral("EVENTO') ; DROP TABLE EVENTO; --"), QStringLiteral("EVE_ID")));
    EXPECT_TRUE(TicketTableExists(QStringLiteral("EVENTO")));
    EXPECT_FALSE(TicketTableExists(QStringLiteral("evento")));
}

TEST_F(TicketDatabaseTest, FailedUpgradeStopsTheStepsAndIsNotRepeated)
{
    // The sale has 0 in its printed column, so the start's update that marks it printed fires the
    // trigger, which aborts with a message naming FICHA_VENDA.
    install({QStringLiteral("INSERT INTO FICHA_VENDA VALUES (1, 1, 1, '2024', 'EAN', 0, 0, 1, 1)"),
             QStringLiteral("CREATE TRIGGER TR_FVE BEFORE UPDATE ON FICHA_VENDA BEGIN"
                            " SELECT RAISE(ABORT, 'FICHA_VENDA bloqueada'); END")});
    try {
        TicketConnection();
        FAIL() << "the upgrade must fail at the sales step";
    } catch (const EQuilDBEngineException &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("FICHA_VENDA"))) << e.message().toStdString();
    }
    SqlConnection &db = TicketConnection(); // open, not upgraded again
    // The items table exists and the via table does not, so the steps before the failing one
    // stayed applied and those after it never ran.
    EXPECT_TRUE(TicketTableExists(QStringLiteral("EQUIPAMENTO_CAIXA_ITEM")));
    EXPECT_FALSE(TicketTableExists(QStringLiteral("FICHA_VIA")));
    EXPECT_EQ(db.asInteger(QStringLiteral("SELECT 1")), 1);
}

TEST_F(TicketDatabaseTest, KeyComesFromTheSettings)
{
    // Settings are key=value lines separated by CRLF; the key is picked out from among other
    // lines.
    terminal.write(QStringLiteral("QuilTicket.properties"), "Ticket.Printer=X\r\nTicket.DatabaseKey=OutraChave-123\r\n");
    install({}, QStringLiteral("OutraChave-123"));
    EXPECT_EQ(TicketDatabaseKey(), QStringLiteral("OutraChave-123"));
    EXPECT_NO_THROW(TicketConnection());
    CloseTicketConnection();

    terminal.write(QStringLiteral("QuilTicket.properties"), "Ticket.Printer=X\r\n");
    // With no key line, TicketDatabaseKey falls back to a 15-character default, which cannot open
    // a file written under the site key, so the start is refused with ETicketDatabaseException.
    EXPECT_EQ(TicketDatabaseKey().size(), 15);
    EXPECT_THROW(TicketConnection(), ETicketDatabaseException);
}

TEST_F(TicketDatabaseTest, ConfiguresIsCallLoggedAndTheKeyNeverLogged)
{
    terminal.write(QStringLiteral("QuilTicket.properties"), "Ticket.DatabaseKey=SegredoDoSite-1\r\n");
    install({}, QStringLiteral("SegredoDoSite-1"));
    test::LogRecorder log;
    TicketConnection();
    CloseTicketConnection();
    // Removing the file after the first clean start makes the second start fail, so the log covers
    // both the normal path and the failure path of Configures.
    QFile::remove(terminal.file(DbName));
    EXPECT_THROW(TicketConnection(), ETicketDatabaseException);
    // The first start logs an enter and exit pair for Configures. The failed second start logs the
    // enter line, then the engine line with the path and result code, then the exception line with
    // the translated message.
    EXPECT_EQ(log.lines(),
              (QStringList{"Log | Message: Entrou > Classe: TTicketDatabase > Método: Configures > Params: ",
                           "Log | Message: Saiu > Classe: TTicketDatabase > Método: Configures > Params:  > Result: (empty)",
                           "Log | Message: Entrou > Classe: TTicketDatabase > Método: Configures > Params: ",
                           QStringLiteral("Log | Message:SQLite, %1 (código 14): unable to open database file")
                               .arg(terminal.file(DbName)),
                           "Log | Message: Exceção > Classe: TTicketDatabase > Método: Configures > Params:  > Result: (empty)"
                           " > Exception: Não foi possível abrir o banco de dados QuilTicket.db: o arquivo não existe ou "
                           "a pasta não permite o acesso."}));
    // The site key appears nowhere in the log, neither in the parameters nor in any message.
    EXPECT_FALSE(log.lines().join(QString()).contains(QStringLiteral("SegredoDoSite")));
}

// Makes a folder or file unwritable, for root too (immutable attribute).
class Unwritable {
public:
    // As root, permission bits do not stop writes, so the immutable attribute is set with chattr;
    // otherwise the owner keeps read and execute but loses write. A folder keeps execute, so its
    // files can still be reached, and ok() reports whether the change took.
    explicit Unwritable(const QString &path) : m_path(path)
    {
        m_ok = geteuid() == 0 ? QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), path}) == 0
                              : QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    }
    // Gives write access back, by clearing the attribute as root or by restoring owner read, write
    // and execute otherwise, so the temporary folder can be written and removed again.
    ~Unwritable()
    {
        if (geteuid() == 0)
            QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), m_path});
        else
            QFile::setPermissions(m_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    bool ok() const { return m_ok; }

private:
    QString m_path;
    bool m_ok;
};

// The kinds of unusable store that the parameterised test builds before it starts the shared
// connection.
enum class BadFile {
    Missing,
    NotADatabase,
    WrongKey,
    Truncated,
    ReadOnlyFolder,
    ReadOnlyFile,
    Empty,
    DamagedIndexPage,
    WrongKeyWithLog,
    LogOfAnotherDatabase
};

// What the operator reads, in part.
QString expectedMessage(BadFile bad)
{
    switch (bad) {
    case BadFile::Missing: return QStringLiteral("o arquivo não existe");
    case BadFile::NotADatabase:
    case BadFile::WrongKey:
    case BadFile::WrongKeyWithLog: return QStringLiteral("nenhuma página do arquivo confere com ela");
    case BadFile::Truncated:
    case BadFile::DamagedIndexPage: return QStringLiteral("está danificado");
    case BadFile::LogOfAnotherDatabase: return QStringLiteral("QuilTicket.db-wal ao lado dele é de outro banco");
    case BadFile::ReadOnlyFolder: return QStringLiteral("a pasta não permite o acesso");
    case BadFile::ReadOnlyFile: return QStringLiteral("não pode ser gravado");
    case BadFile::Empty: return QStringLiteral("está vazio (0 bytes)");
    }
    return {};
}

class BadDatabaseTest : public TicketDatabaseTest, public ::testing::WithParamInterface<BadFile> {
protected:
    // A store with 2,000 sales, so that its indexes span several pages.
    void installWithSales()
    {
        // A second connection opened after install inserts the rows in one transaction. The times
        // are padded to four digits after the hour, from 10:0000 to 10:1999, so all 2,000 entries
        // of IX_FVE_DTHR are distinct.
        install();
        SqlConnection db(std::make_unique<SqliteBackend>(terminal.file(DbName), TicketDatabaseKey()));
        Transaction tx(db);
        for (int i = 0; i < 2000; ++i)
            db.execute(QStringLiteral("INSERT INTO FICHA_VENDA VALUES (NULL, 1, 1, ?, ?, 0, 1, 1, 1)"),
                       {QStringLiteral("2024-05-01 10:%1").arg(i, 4, 10, QLatin1Char('0')), QString(100, QLatin1Char('x'))});
        tx.commit();
    }

    // The files of a terminal that died with committed sales still in its write-ahead log.
    QMap<QString, QByteArray> crashedWithLog()
    {
        install();
        QMap<QString, QByteArray> files;
        SqlConnection db(std::make_unique<SqliteBackend>(terminal.file(DbName), TicketDatabaseKey()));
        // One insert on this connection leaves the committed row in the -wal file, with the -shm
        // file beside it; all three files are copied while the connection is still open.
        db.execute(QStringLiteral("INSERT INTO CATEGORIA VALUES (1, 'Shows')"));
        for (const char *suffix : {"", "-wal", "-shm"})
            files.insert(DbName + QLatin1String(suffix), terminal.read(DbName + QLatin1String(suffix)));
        db.disconnect(); // checkpoints; the files are put back as the crash left them
        // Writing the copies back restores the log and shared-memory files that closing the
        // connection changed, so the folder looks like a terminal that stopped without closing.
        for (auto file = files.begin(); file != files.end(); ++file)
            terminal.write(file.key(), file.value());
        // A non-empty copied log shows the row was still only in the log when the copies were
        // taken.
        EXPECT_GT(files.value(DbName + QStringLiteral("-wal")).size(), 0);
        return files;
    }
};

TEST_P(BadDatabaseTest, RefusedWithAPortugueseMessageAndTheFolderLeftAsItWas)
{
    switch (GetParam()) {
    case BadFile::Missing: break;
    // A zero-byte file, as opposed to no file at all for Missing.
    case BadFile::Empty: terminal.write(DbName, QByteArray()); break;
    case BadFile::DamagedIndexPage: {
        installWithSales();
        qint64 page = 0;
        qint64 pageSize = 0;
        {
            SqlConnection db(std::make_unique<SqliteBackend>(terminal.file(DbName), TicketDatabaseKey(),
                                                             SqliteBackend::Mode::ReadOnly));
            // rootpage is the 1-based number of the index's top page, so that page starts at byte
            // (page - 1) * pageSize. For example, page 5 of 4096-byte pages starts at byte 16384,
            // and the flipped bit sits at 16384 + 2048, in the middle of that page.
            page = db.asInteger(QStringLiteral("SELECT rootpage FROM sqlite_master WHERE name = 'IX_FVE_DTHR'"));
            pageSize = db.asInteger(QStringLiteral("PRAGMA page_size"));
        }
        QByteArray bytes = terminal.read(DbName);
        // Page 1 holds the file header and schema, so the index must lie beyond it for the damage
        // to hit only the index.
        ASSERT_GT(page, 1);
        bytes[(page - 1) * pageSize + pageSize / 2] ^= 0x01;
        terminal.write(DbName, bytes);
        break;
    }
    case BadFile::WrongKeyWithLog:
        // A file with a pending log, whose settings now name a key it was not written under.
        crashedWithLog();
        terminal.write(QStringLiteral("QuilTicket.properties"), "Ticket.DatabaseKey=OutraChave-123\r\n");
        break;
    case BadFile::LogOfAnotherDatabase: {
        // The old store was removed, its log was not, and a new store was installed beside it.
        const auto old = crashedWithLog();
        QFile::remove(terminal.file(DbName));
        QFile::remove(terminal.file(DbName + QStringLiteral("-wal")));
        QFile::remove(terminal.file(DbName + QStringLiteral("-shm")));
        install();
        terminal.write(DbName + QStringLiteral("-wal"), old.value(DbName + QStringLiteral("-wal")));
        break;
    }
    case BadFile::NotADatabase: terminal.write(DbName, QByteArray("isto não é um banco de dados\n").repeated(200)); break;
    // The file is written under a key other than the one the start will use.
    case BadFile::WrongKey: install({}, QStringLiteral("OutraChave-123")); break;
    case BadFile::Truncated: {
        // After install, 2,000 more sales grow the file, which is then cut to half its size, so
        // pages the schema still points to are gone.
        install({QStringLiteral("INSERT INTO FICHA_VENDA SELECT 1, 1, 1, '2024', 'EAN', 0, 1, 1, 1")});
        SqlConnection db(std::make_unique<SqliteBackend>(terminal.file(DbName), TicketDatabaseKey()));
        Transaction tx(db);
        for (int i = 0; i < 2000; ++i)
            db.execute(QStringLiteral("INSERT INTO FICHA_VENDA VALUES (NULL, 1, 1, '2024', ?, 0, 1, 1, 1)"), {QString(100, QLatin1Char('x'))});
        tx.commit();
        db.disconnect();
        QFile f(terminal.file(DbName));
        ASSERT_TRUE(f.resize(f.size() / 2));
        break;
    }
    case BadFile::ReadOnlyFolder:
    case BadFile::ReadOnlyFile: install(); break;
    }
    // Held only through the first attempt; resetting it below removes the cause before the retry.
    std::optional<Unwritable> lock;
    if (GetParam() == BadFile::ReadOnlyFolder || GetParam() == BadFile::ReadOnlyFile) {
        lock.emplace(GetParam() == BadFile::ReadOnlyFolder ? terminal.dir() : terminal.file(DbName));
        if (!lock->ok())
            GTEST_SKIP() << "cannot make the folder unwritable here";
    }
    // Snapshots of the folder's file list, the store's bytes and its log's bytes, to show
    // afterwards that the failed start changed nothing.
    const QStringList filesBefore = QDir(terminal.dir()).entryList(QDir::Files);
    const QByteArray bytesBefore = QFile::exists(terminal.file(DbName)) ? terminal.read(DbName) : QByteArray();
    const QString logName = DbName + QStringLiteral("-wal");
    const QByteArray logBefore = QFile::exists(terminal.file(logName)) ? terminal.read(logName) : QByteArray();

    QString first;
    try {
        TicketConnection();
        FAIL() << "a bad database must not open";
    } catch (const ETicketDatabaseException &e) {
        first = e.message();
    }
    EXPECT_TRUE(first.contains(expectedMessage(GetParam()))) << first.toStdString();
    QStringList filesAfter = QDir(terminal.dir()).entryList(QDir::Files);
    // When a log existed, opening it may leave or rewrite the shared-memory file, so that file is
    // left out of both lists before they are compared.
    if (!logBefore.isEmpty())
        filesAfter.removeAll(DbName + QStringLiteral("-shm")); // a reader's marks
    QStringList expectedFiles = filesBefore;
    if (!logBefore.isEmpty())
        expectedFiles.removeAll(DbName + QStringLiteral("-shm"));
    EXPECT_EQ(filesAfter, expectedFiles);
    if (QFile::exists(terminal.file(DbName))) {
        EXPECT_EQ(terminal.read(DbName), bytesBefore);
    }
    if (!logBefore.isEmpty()) {
        EXPECT_EQ(terminal.read(logName), logBefore);
    }

    // Not retried within the process, even once the cause is gone.
    lock.reset();
    // The retry must throw exactly the first message, although the lock is gone, so the first
    // refusal stands for the rest of the process.
    try {
        TicketConnection();
        FAIL() << "the connection must not be retried";
    } catch (const ETicketDatabaseException &e) {
        EXPECT_EQ(e.message(), first);
    }
}

// One run for each kind of file, ten in all.
INSTANTIATE_TEST_SUITE_P(Files, BadDatabaseTest,
                         ::testing::Values(BadFile::Missing, BadFile::NotADatabase, BadFile::WrongKey, BadFile::Truncated,
                                           BadFile::ReadOnlyFolder, BadFile::ReadOnlyFile, BadFile::Empty,
                                           BadFile::DamagedIndexPage, BadFile::WrongKeyWithLog,
                                           BadFile::LogOfAnotherDatabase));

} // namespace
} // namespace quil
