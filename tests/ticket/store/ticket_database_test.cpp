#include "base/record_set.h"
#include "base/sql_connection.h"
#include "support/log_recorder.h"
#include "support/temp_terminal.h"
#include "ticket/store/sqlite_backend.h"
#include "ticket/store/ticket_database.h"
#include "tools/ticket_admin.h"

#include <QDir>
#include <QProcess>
#include <gtest/gtest.h>
#include <unistd.h>

namespace quil {
namespace {

const QString DbName = QStringLiteral("QuilTicket.db");

class TicketDatabaseTest : public ::testing::Test {
protected:
    void TearDown() override { CloseTicketConnection(); }

    // A database in the terminal folder with the installed base tables, changed by `sql`.
    void install(const QStringList &sql = {}, const QString &key = TicketDatabaseKey())
    {
        SqlConnection db(std::make_unique<SqliteBackend>(terminal.file(DbName), key, SqliteBackend::Mode::Create));
        CreateTicketBaseTables(db);
        for (const QString &statement : sql)
            db.execute(statement);
    }

    // Schema text of every object, to compare two starts.
    static QString schema()
    {
        QStringList lines;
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
    EXPECT_TRUE(TicketTableExists(QStringLiteral("EQUIPAMENTO_CAIXA_ITEM")));
    EXPECT_TRUE(TicketTableExists(QStringLiteral("FICHA_REIMPRESSAO")));
    EXPECT_TRUE(TicketTableExists(QStringLiteral("FICHA_VIA")));
    EXPECT_TRUE(TicketColumnExists(QStringLiteral("EVENTO"), QStringLiteral("EVE_LOGO_CABECALHO")));
    const QString first = schema();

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
    install(oldReprints + QStringList{QStringLiteral(
        "INSERT INTO EQUIPAMENTO (EQP_ID, EQP_NOME, EQP_CAIXA_SITUACAO) VALUES (7, 'Caixa', 'Fechado')")});
    EXPECT_EQ(TicketConnection().asInteger(QStringLiteral("SELECT COUNT(*) FROM FICHA_REIMPRESSAO WHERE FRE_EQP_ID = 7")), 2);
    CloseTicketConnection();

    QFile::remove(terminal.file(DbName));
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
    RowIterator columns = TicketConnection().asIterator(QStringLiteral("PRAGMA table_info('EQUIPAMENTO_CAIXA_ITEM')"));
    while (columns.hasNext()) {
        if (columns.field(QStringLiteral("name")).asString() == QLatin1String("ECI_DATAHORA"))
            nullable = columns.field(QStringLiteral("notnull")).asInteger() == 0;
    }
    EXPECT_TRUE(nullable);
    EXPECT_TRUE(TicketConnection().asValue(QStringLiteral("SELECT ECI_DATAHORA FROM EQUIPAMENTO_CAIXA_ITEM")).isNull());
}

// The list the folder check reads must follow the upgrade: what an old file lacks, then nothing.
TEST_F(TicketDatabaseTest, MissingUpgradesNameWhatTheUpgradeAdds)
{
    install({QStringLiteral("CREATE TABLE EQUIPAMENTO_CAIXA_ITEM (ECI_ID INTEGER NOT NULL PRIMARY KEY)"),
             QStringLiteral("CREATE TABLE FICHA_REIMPRESSAO (FRE_ID INTEGER NOT NULL PRIMARY KEY,"
                            " FRE_FIC_ID INTEGER NOT NULL, FRE_ONLINE SMALLINT NOT NULL, FRE_DATA_HORA TIMESTAMP NOT NULL)")});
    const auto missing = [&] {
        SqlConnection db(std::make_unique<SqliteBackend>(terminal.file(DbName), TicketDatabaseKey(),
                                                         SqliteBackend::Mode::ReadOnly));
        EXPECT_THROW(db.execute(QStringLiteral("CREATE TABLE FICHA_VIA (FIV_ID INTEGER)")), EQuilDBEngineException);
        return MissingTicketUpgrades(db);
    };
    EXPECT_EQ(missing(), (QStringList{"EQUIPAMENTO_CAIXA_ITEM.ECI_DATAHORA", "FICHA_REIMPRESSAO.FRE_EQP_ID",
                                      "EVENTO.EVE_LOGO_CABECALHO", "FICHA_VIA"}));
    TicketConnection();
    CloseTicketConnection();
    EXPECT_EQ(missing(), QStringList());
}

TEST_F(TicketDatabaseTest, UnprintedSalesOfAnEarlierRunReadPrinted)
{
    const QString sale = QStringLiteral("INSERT INTO FICHA_VENDA VALUES (%1, 1, 2.5, '2024-05-01 10:00:00.000', 'E', 0, %2, 1, 1)");
    install({sale.arg(1).arg(QStringLiteral("0")), sale.arg(2).arg(QStringLiteral("0")), sale.arg(3).arg(QStringLiteral("NULL"))});
    SqlConnection &db = TicketConnection();
    EXPECT_EQ(db.asInteger(QStringLiteral("SELECT COUNT(*) FROM FICHA_VENDA WHERE FVE_IMPRESSA = 1")), 2);
    EXPECT_EQ(db.asInteger(QStringLiteral("SELECT COUNT(*) FROM FICHA_VENDA WHERE FVE_IMPRESSA IS NULL")), 1);
}

TEST_F(TicketDatabaseTest, NextIdIsTheLargestPlusOne)
{
    install();
    EXPECT_EQ(TicketNextId(QStringLiteral("FICHA_VENDA"), QStringLiteral("FVE_ID")), 1);
    SqlConnection &db = TicketConnection();
    for (int id : {3, 41, 17})
        db.execute(QStringLiteral("INSERT INTO EQUIPAMENTO_CAIXA VALUES (?, 1, 1, '2024-05-01 10:00:00.000', NULL, 0)"), {id});
    db.execute(QStringLiteral("DELETE FROM EQUIPAMENTO_CAIXA WHERE EQC_ID < 41"));
    EXPECT_EQ(TicketNextId(QStringLiteral("EQUIPAMENTO_CAIXA"), QStringLiteral("EQC_ID")), 42);
}

TEST_F(TicketDatabaseTest, CatalogueChecksCompareNamesExactly)
{
    install();
    EXPECT_TRUE(TicketColumnExists(QStringLiteral("EVENTO"), QStringLiteral("EVE_LOGO_CABECALHO")));
    EXPECT_FALSE(TicketColumnExists(QStringLiteral("EVENTO"), QStringLiteral("eve_logo_cabecalho")));
    EXPECT_FALSE(TicketColumnExists(QStringLiteral("NADA"), QStringLiteral("EVE_ID")));
    EXPECT_FALSE(TicketColumnExists(QStringLiteral("EVENTO') ; DROP TABLE EVENTO; --"), QStringLiteral("EVE_ID")));
    EXPECT_TRUE(TicketTableExists(QStringLiteral("EVENTO")));
    EXPECT_FALSE(TicketTableExists(QStringLiteral("evento")));
}

TEST_F(TicketDatabaseTest, FailedUpgradeStopsTheStepsAndIsNotRepeated)
{
    install({QStringLiteral("DROP TABLE FICHA_VENDA")});
    try {
        TicketConnection();
        FAIL() << "the upgrade must fail without FICHA_VENDA";
    } catch (const EQuilDBEngineException &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("FICHA_VENDA"))) << e.message().toStdString();
    }
    SqlConnection &db = TicketConnection(); // open, not upgraded again
    EXPECT_TRUE(TicketTableExists(QStringLiteral("EQUIPAMENTO_CAIXA_ITEM")));
    EXPECT_FALSE(TicketTableExists(QStringLiteral("FICHA_VIA")));
    EXPECT_EQ(db.asInteger(QStringLiteral("SELECT 1")), 1);
}

TEST_F(TicketDatabaseTest, KeyComesFromTheSettings)
{
    terminal.write(QStringLiteral("QuilTicket.properties"), "Ticket.Printer=X\r\nTicket.DatabaseKey=OutraChave-123\r\n");
    install({}, QStringLiteral("OutraChave-123"));
    EXPECT_EQ(TicketDatabaseKey(), QStringLiteral("OutraChave-123"));
    EXPECT_NO_THROW(TicketConnection());
    CloseTicketConnection();

    terminal.write(QStringLiteral("QuilTicket.properties"), "Ticket.Printer=X\r\n");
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
    QFile::remove(terminal.file(DbName));
    EXPECT_THROW(TicketConnection(), ETicketDatabaseException);
    EXPECT_EQ(log.lines(),
              (QStringList{"Log | Message: Entrou > Classe: TTicketDatabase > Método: Configures > Params: ",
                           "Log | Message: Saiu > Classe: TTicketDatabase > Método: Configures > Params:  > Result: (empty)",
                           "Log | Message: Entrou > Classe: TTicketDatabase > Método: Configures > Params: ",
                           "Log | Message: Exceção > Classe: TTicketDatabase > Método: Configures > Params:  > Result: (empty)"
                           " > Exception: unable to open database file"}));
    EXPECT_FALSE(log.lines().join(QString()).contains(QStringLiteral("SegredoDoSite")));
}

// Makes a folder or file unwritable, for root too (immutable attribute).
class Unwritable {
public:
    explicit Unwritable(const QString &path) : m_path(path)
    {
        m_ok = geteuid() == 0 ? QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), path}) == 0
                              : QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    }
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

enum class BadFile { Missing, NotADatabase, WrongKey, Truncated, ReadOnlyFolder, ReadOnlyFile };

class BadDatabaseTest : public TicketDatabaseTest, public ::testing::WithParamInterface<BadFile> {};

TEST_P(BadDatabaseTest, RaisesTheEngineMessageAndLeavesTheFolderAsItWas)
{
    switch (GetParam()) {
    case BadFile::Missing: break;
    case BadFile::NotADatabase: terminal.write(DbName, QByteArray("isto não é um banco de dados\n").repeated(200)); break;
    case BadFile::WrongKey: install({}, QStringLiteral("OutraChave-123")); break;
    case BadFile::Truncated: {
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
    std::optional<Unwritable> lock;
    if (GetParam() == BadFile::ReadOnlyFolder || GetParam() == BadFile::ReadOnlyFile) {
        lock.emplace(GetParam() == BadFile::ReadOnlyFolder ? terminal.dir() : terminal.file(DbName));
        if (!lock->ok())
            GTEST_SKIP() << "cannot make the folder unwritable here";
    }
    const QStringList filesBefore = QDir(terminal.dir()).entryList(QDir::Files);
    const QByteArray bytesBefore = QFile::exists(terminal.file(DbName)) ? terminal.read(DbName) : QByteArray();

    QString first;
    try {
        TicketConnection();
        FAIL() << "a bad database must not open";
    } catch (const ETicketDatabaseException &e) {
        first = e.message();
    }
    EXPECT_FALSE(first.isEmpty());
    EXPECT_EQ(QDir(terminal.dir()).entryList(QDir::Files), filesBefore);
    if (!bytesBefore.isEmpty()) {
        EXPECT_EQ(terminal.read(DbName), bytesBefore);
    }

    // Not retried within the process, even once the cause is gone.
    lock.reset();
    try {
        TicketConnection();
        FAIL() << "the connection must not be retried";
    } catch (const ETicketDatabaseException &e) {
        EXPECT_EQ(e.message(), first);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, BadDatabaseTest,
                         ::testing::Values(BadFile::Missing, BadFile::NotADatabase, BadFile::WrongKey, BadFile::Truncated,
                                           BadFile::ReadOnlyFolder, BadFile::ReadOnlyFile));

} // namespace
} // namespace quil
