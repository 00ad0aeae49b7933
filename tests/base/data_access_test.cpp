// The data-access layer against real database files of both engines: an encrypted SQLite
// file and a Firebird file opened with the embedded engine.
#include "base/base_bc.h"
#include "base/base_dao.h"
#include "base/sql_connection.h"
#include "support/temp_terminal.h"
#include "server/firebird_backend.h"
#include "ticket/store/sqlite_backend.h"

#include <functional>
#include <optional>
#include <ctime>
#include <gtest/gtest.h>
#include <stdexcept>

namespace quil {
namespace {

// Wraps engine errors in runInTransaction; the tests below find the engine's own message inside
// it.
QUIL_EXCEPTION(ETestBCException, Exception);

using enum FieldType;

// A small store: events with items, and the DAO that holds them.
class TestDAO : public TQuilBaseDAO {
public:
    // Members are set up in the order they are declared. The three record sets are built before
    // the Field references that look them up, so moving a Field declaration above its record set
    // would read a set that does not exist yet. Item joins EVT, so its EVT_NOME is ffJoined and is
    // shown but never written. Livre has no ffKey field.
    explicit TestDAO(SqlConnection &connection)
        : m_connection(connection)
        , Evento(addRecordSet({"Evento", "EVT", "SELECT EVT_ID, EVT_NOME, EVT_DATA, EVT_HORA, EVT_DTHR, EVT_LOGO, EVT_TEXTO FROM EVT",
                               {{"EVT_ID", LargeInt, 0, "Identificador", ffKey | ffRequired},
                                {"EVT_NOME", Text, 10, "Nome", ffStored | ffRequired},
                                {"EVT_DATA", Date, 0, "Data", ffStored},
                                {"EVT_HORA", Time, 0, "Hora", ffStored},
                                {"EVT_DTHR", TimeStamp, 0, "Data/Hora", ffStored},
                                {"EVT_LOGO", Blob, 0, "Logo", ffStored},
                                {"EVT_TEXTO", LongText, 0, "Texto", ffStored}}}))
        , Item(addRecordSet({"Item", "ITM",
                             "SELECT ITM.ITM_ID, ITM.ITM_EVT_ID, ITM.ITM_VALOR, EVT.EVT_NOME FROM ITM JOIN EVT ON (ITM.ITM_EVT_ID = EVT.EVT_ID)",
                             {{"ITM_ID", Integer, 0, "Identificador", ffKey | ffRequired},
                              {"ITM_EVT_ID", Integer, 0, "Evento", ffStored | ffRequired},
                              {"ITM_VALOR", Decimal, 0, "R$ Valor", ffStored | ffRequired},
                              {"EVT_NOME", Text, 10, "Evento", ffJoined}},
                             "ITM_ID"}))
        , Livre(addRecordSet({"Livre", "ITM", "SELECT ITM_ID, ITM_VALOR FROM ITM",
                              {{"ITM_ID", Integer, 0, "Identificador", ffStored}, {"ITM_VALOR", Decimal, 0, "R$", ffStored}}}))
        , EventoEVT_ID(Evento.field("EVT_ID"))
        , EventoEVT_NOME(Evento.field("EVT_NOME"))
        , ItemITM_ID(Item.field("ITM_ID"))
        , ItemITM_EVT_ID(Item.field("ITM_EVT_ID"))
        , ItemITM_VALOR(Item.field("ITM_VALOR"))
        , ItemEVT_NOME(Item.field("EVT_NOME"))
    {
        // Runs on every insert into Item, before the caller sets anything. The id is MAX(ITM_ID)+1
        // read through the connection, so with seeded items 1 to 3 it is 4. The event comes from
        // Evento's current row, and the value starts at zero.
        Item.setAfterInsert([this] {
            ItemITM_ID.set(Connection().asInteger("SELECT COALESCE(MAX(ITM_ID), 0) + 1 FROM ITM"));
            ItemITM_EVT_ID.set(EventoEVT_ID.value());
            ItemITM_VALOR.set(Currency());
        });
    }
    QString className() const override { return QStringLiteral("TestDAO"); }
    // Returns the borrowed connection. The DAO does not own it, so the connection must live longer
    // than the DAO. DataAccessTest declares db before dao for this reason.
    SqlConnection &Connection() const override { return m_connection; }

private:
    SqlConnection &m_connection;

public:
    RecordSet &Evento;
    RecordSet &Item;
    RecordSet &Livre; // no key field
    Field &EventoEVT_ID;
    Field &EventoEVT_NOME;
    Field &ItemITM_ID;
    Field &ItemITM_EVT_ID;
    Field &ItemITM_VALOR;
    Field &ItemEVT_NOME;
};

// What differs between the engines the layer runs on.
struct Engine {
    const char *name;
    // Builds the engine's store inside the given terminal folder and returns an open backend on
    // it.
    std::unique_ptr<SqlBackend> (*backend)(const QString &folder);
    const char *evtTable;    // the same columns in the engine's types
    const char *emptyLogo;   // condition: EVT_LOGO holds zero bytes
    const char *noSuchTable; // the engine's message for a missing table
};

const Engine Engines[] = {
    {"SQLite",
     [](const QString &folder) -> std::unique_ptr<SqlBackend> {
         return std::make_unique<SqliteBackend>(folder + "/dados.db", "chave-de-teste", SqliteBackend::Mode::Create);
     },
     "CREATE TABLE EVT (EVT_ID INTEGER NOT NULL PRIMARY KEY, EVT_NOME VARCHAR(10) NOT NULL, EVT_DATA DATE,"
     " EVT_HORA TIME, EVT_DTHR TIMESTAMP, EVT_LOGO BLOB, EVT_TEXTO TEXT)",
     "EVT_LOGO = X''", "no such table: NADA"},
    {"Firebird",
     [](const QString &folder) -> std::unique_ptr<SqlBackend> {
         const QString path = folder + "/DADOS.FDB";
         // Firebird needs the database file created before a backend can open it; SQLite's Create
         // mode makes the file itself.
         FirebirdBackend::createDatabase(path, "SYSDBA", "", false);
         return std::make_unique<FirebirdBackend>(path, "SYSDBA", "");
     },
     "CREATE TABLE EVT (EVT_ID BIGINT NOT NULL PRIMARY KEY, EVT_NOME VARCHAR(10) NOT NULL, EVT_DATA DATE,"
     " EVT_HORA TIME, EVT_DTHR TIMESTAMP, EVT_LOGO BLOB SUB_TYPE 0, EVT_TEXTO BLOB SUB_TYPE TEXT)",
     "OCTET_LENGTH(EVT_LOGO) = 0", "Table unknown - -NADA"},
};

// Each test gets a fresh terminal folder and store. Events 5 and 9 are seeded, plus three items: 1
// (event 5, 2.50), 2 (event 9, 4) and 3 (event 5, 0.10). Every expected count and id below rests
// on these rows.
class DataAccessTest : public ::testing::TestWithParam<Engine> {
protected:
    DataAccessTest()
    {
        db.execute(GetParam().evtTable);
        db.execute("CREATE TABLE ITM (ITM_ID INTEGER NOT NULL PRIMARY KEY, ITM_EVT_ID INTEGER NOT NULL,"
                   " ITM_VALOR NUMERIC(15, 2) NOT NULL)");
        for (int id : {5, 9})
            db.execute("INSERT INTO EVT (EVT_ID, EVT_NOME) VALUES (?, ?)", {id, QStringLiteral("Evento %1").arg(id)});
        for (const SqlParams &item : {SqlParams{1, 5, 2.5}, SqlParams{2, 9, 4}, SqlParams{3, 5, 0.1}})
            db.execute("INSERT INTO ITM VALUES (?, ?, ?)", item);
    }

    // The table name is spliced into the statement text, so only literal names fit here.
    qint64 count(const char *table) { return db.asInteger(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table))); }

    // Declared first, so the folder exists before the backend for db is built inside it.
    test::TempTerminal terminal;
    SqlConnection db{GetParam().backend(terminal.dir())};
    TestDAO dao{db};
};

// Runs each test once per engine and names each run after it, such as SQLite or Firebird.
INSTANTIATE_TEST_SUITE_P(Engines, DataAccessTest, ::testing::ValuesIn(Engines),
                         [](const ::testing::TestParamInfo<Engine> &engine) { return std::string(engine.param.name); });

TEST(SqlValueTest, ConvertsBetweenTheStoredForms)
{
    EXPECT_EQ(SqlValue("2024-05-01 13:45:10.123").toDateTime(), QDateTime(QDate(2024, 5, 1), QTime(13, 45, 10, 123)));
    EXPECT_EQ(SqlValue("2024-05-01T13:45:10").toDateTime(), QDateTime(QDate(2024, 5, 1), QTime(13, 45, 10)));
    EXPECT_EQ(SqlValue("2024-05-01").toDateTime(), QDateTime(QDate(2024, 5, 1), QTime(0, 0)));
    EXPECT_EQ(SqlValue(QDateTime(QDate(2024, 5, 1), QTime(9, 5, 0, 7))).toText(), QStringLiteral("2024-05-01 09:05:00.007"));
    EXPECT_EQ(SqlValue("16:00:00.000").toTime(), QTime(16, 0));
    // A double is read as money at cent precision, so 0.1 gives exactly 10 cents.
    EXPECT_EQ(SqlValue(0.1).toCurrency(), Currency::fromCents(10));
    EXPECT_EQ(SqlValue(7).toCurrency(), Currency::fromUnits(7));
    EXPECT_EQ(SqlValue("7.50").toCurrency(), Currency::fromCents(750));
    EXPECT_EQ(SqlValue(Currency::fromCents(250)).toText(), QStringLiteral("2.50"));
    EXPECT_EQ(SqlValue(" 42 ").toInt64(), 42);
    // An invalid QDateTime becomes SQL NULL. An empty QString does not.
    EXPECT_TRUE(SqlValue(QDateTime()).isNull());
    const QDateTime moment(QDate(2024, 5, 1), QTime(9, 5, 0, 7));
    EXPECT_EQ(SqlValue::stamp(moment), SqlValue(moment));
    EXPECT_EQ(SqlValue::stamp(moment).toText(), QStringLiteral("2024-05-01 09:05:00.007"));
    EXPECT_TRUE(SqlValue::stamp(QDateTime()).isNull());
    EXPECT_FALSE(SqlValue(QString()).isNull());
    // A NULL value reads as 0 rather than throwing.
    EXPECT_EQ(SqlValue().toInt64(), 0);
    for (const SqlValue &bad : {SqlValue("abc")}) {
        EXPECT_THROW(bad.toInt64(), EQuilDataException);
        EXPECT_THROW(bad.toDateTime(), EQuilDataException);
        EXPECT_THROW(bad.toCurrency(), EQuilDataException);
    }
    // Numbers beyond what a Currency holds, as a damaged store could hand them over.
    for (const SqlValue &tooLarge : {SqlValue("922337203685478"), SqlValue("-922337203685477.5808"),
                                     SqlValue(qint64(1) << 62), SqlValue(1e300)})
        EXPECT_THROW(tooLarge.toCurrency(), EQuilDataException) << tooLarge.toText().toStdString();
}

// Runs with TZ set to a zone and puts the previous one back.
class LocalZone {
public:
    // Keeps whether TZ was set and its old value. tzset makes the C library take up the new zone
    // for local-time conversions.
    explicit LocalZone(const char *zone)
        : m_had(qEnvironmentVariableIsSet("TZ"))
        , m_old(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~LocalZone()
    {
        // Restores TZ exactly: it is put back if it was set and removed if it was not, then tzset
        // runs again.
        if (m_had)
            qputenv("TZ", m_old);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    bool m_had;
    QByteArray m_old;
};

// Stored texts as Qt's general parser reads them: how every stamp was read before the
// store's own forms were read by hand.
QDateTime readByQt(const QString &stored)
{
    QString text = stored.trimmed();
    // Turns the ISO 'T' after the ten-character date into a blank, so one set of forms covers both
    // spellings.
    if (text.size() > 10 && text.at(10) == QLatin1Char('T'))
        text[10] = QLatin1Char(' ');
    // Tries the longest form first, because a shorter form would not match text that carries
    // seconds or milliseconds.
    for (const char *form : {"yyyy-MM-dd HH:mm:ss.z", "yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd HH:mm"}) {
        const QDateTime value = QDateTime::fromString(text, QString::fromLatin1(form));
        if (value.isValid())
            return value;
    }
    const QDate date = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    // A bare date reads as the first moment of that day in the local zone.
    return date.isValid() ? date.startOfDay() : QDateTime();
}

TEST(SqlValueTest, StoredTimeStampsReadTheSameAcrossSummerTimeChanges)
{
    const QString nullDate = QDateTime(QDate(1899, 12, 30).addDays(-700000), QTime(0, 0)).toString(u"yyyy-MM-dd HH:mm:ss.zzz");
    struct Case {
        const char *zone;
        QString text;
        std::optional<int> offset; // seconds east of UTC, where the zone's rules fix it
    };
    const Case cases[] = {
        // Sao Paulo: summer time from 2018-11-04 00:00 (to 01:00) until 2019-02-17 00:00 (back to 2019-02-16 23:00).
        {"America/Sao_Paulo", QStringLiteral("2018-11-03 23:59:59.999"), -3 * 3600},
        {"America/Sao_Paulo", QStringLiteral("2018-11-04 01:00:00.000"), -2 * 3600},
        {"America/Sao_Paulo", QStringLiteral("2019-02-16 22:59:59.999"), -2 * 3600},
        {"America/Sao_Paulo", QStringLiteral("2019-02-17 00:00:00.000"), -3 * 3600},
        {"America/Sao_Paulo", QStringLiteral("2019-02-17"), -3 * 3600},
        // Berlin: 02:00 to 03:00 on 2021-03-28, 03:00 back to 02:00 on 2021-10-31.
        {"Europe/Berlin", QStringLiteral("2021-03-28 01:59:59.999"), 3600},
        {"Europe/Berlin", QStringLiteral("2021-03-28 03:00:00"), 2 * 3600},
        {"Europe/Berlin", QStringLiteral("2021-10-31 03:00:00.000"), 3600},
        {"Europe/Berlin", QStringLiteral("2021-07-01 12:00:00.005"), 2 * 3600},
        {"Europe/Berlin", QStringLiteral(" 2021-07-01 12:00:00.000 "), 2 * 3600},
        {"Europe/Berlin", QStringLiteral("2021-07-01 12:00:00.5"), 2 * 3600},
        {"Europe/Berlin", QStringLiteral("2021-07-01 12:00"), 2 * 3600},
        // The empty-date value, the zero day and the far end.
        {"Europe/Berlin", nullDate, {}},
        {"America/Sao_Paulo", nullDate, {}},
        {"America/Sao_Paulo", QStringLiteral("1899-12-30 00:00:00.000"), {}},
        {"America/Sao_Paulo", QStringLiteral("1899-12-30"), {}},
        {"Europe/Berlin", QStringLiteral("9999-12-31 23:59:59.999"), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.text.toStdString());
        const LocalZone zone(c.zone);
        const QDateTime expected = readByQt(c.text);
        // Holds the case list to texts that Qt's reader accepts, so every mismatch below is a
        // fault of the hand reader.
        ASSERT_TRUE(expected.isValid());
        const QDateTime read = SqlValue(c.text).toDateTime();
        // Every aspect is compared, not only the moment, so a reading that names the same instant
        // but has a different spec, offset or summer-time flag still fails.
        EXPECT_EQ(read.timeSpec(), expected.timeSpec());
        EXPECT_EQ(read.date(), expected.date());
        EXPECT_EQ(read.time(), expected.time());
        EXPECT_EQ(read.toMSecsSinceEpoch(), expected.toMSecsSinceEpoch());
        EXPECT_EQ(read.offsetFromUtc(), expected.offsetFromUtc());
        EXPECT_EQ(read.isDaylightTime(), expected.isDaylightTime());
        if (c.offset) {
            EXPECT_EQ(read.offsetFromUtc(), *c.offset);
        }
        EXPECT_EQ(SqlValue(c.text).toDate(), expected.date());
        EXPECT_EQ(SqlValue(c.text).toTime(), expected.time());
    }
    const LocalZone zone("Europe/Berlin");
    // A missing 29 February, month 13, hour 24, minute 60, a comma before the milliseconds, and a
    // letter in the day. Qt must refuse each one too, and the hand reader must throw.
    for (const char *bad : {"2019-02-29 10:00:00.000", "2024-13-01 00:00:00.000", "2024-05-01 24:00:00.000",
                            "2024-05-01 12:60:00.000", "2024-05-01 12:00:00,000", "2024-05-0a"}) {
        ASSERT_FALSE(readByQt(QString::fromLatin1(bad)).isValid()) << bad;
        EXPECT_THROW(SqlValue(bad).toDateTime(), EQuilDataException) << bad;
    }
}

// Around a summer-time change a stored wall-clock text reads as one moment whatever its form
// (milliseconds or none, 'T' or blank, seconds or none): in the hour the clocks repeat, the
// first of the two; in the hour they skipped, the moment that clock time names on the clock
// of before the change, never an error.
TEST(SqlValueTest, StoredTimeStampsReadOneMomentInEveryFormAtSummerTimeChanges)
{
    // In a repeated hour the first pass counts: Sao Paulo 2019-02-16 23:30 is still at -2, so it
    // is 01:30Z. In a skipped hour the offset from before the change applies: Berlin 2021-03-28
    // 02:30 at +1 is 01:30Z and shows as 03:30, and Sao Paulo 2018-11-04 00:30 at -3 is 03:30Z and
    // shows as 01:30.
    const struct {
        const char *zone;
        std::vector<const char *> forms;
        const char *utc;   // the moment
        const char *local; // as the terminal shows it
    } cases[] = {
        // Sao Paulo: summer time until 2018-02-18 00:00 (back to 2018-02-17 23:00), from
        // 2018-11-04 00:00 (to 01:00) until 2019-02-17 00:00 (back to 2019-02-16 23:00).
        {"America/Sao_Paulo",
         {"2018-02-17 23:30:00.000", "2018-02-17 23:30:00", "2018-02-17T23:30:00.000", "2018-02-17 23:30"},
         "2018-02-18T01:30:00.000Z", "2018-02-17 23:30:00.000"},
        {"America/Sao_Paulo",
         {"2019-02-16 23:30:00.000", "2019-02-16 23:30:00", "2019-02-16T23:30:00", "2019-02-16 23:30:00.0",
          " 2019-02-16 23:30 "},
         "2019-02-17T01:30:00.000Z", "2019-02-16 23:30:00.000"},
        {"America/Sao_Paulo", {"2018-11-04 00:30:00.000", "2018-11-04 00:30:00", "2018-11-04T00:30", "2018-11-04 00:30"},
         "2018-11-04T03:30:00.000Z", "2018-11-04 01:30:00.000"},
        {"America/Sao_Paulo", {"2018-11-04", "2018-11-04 00:00:00.000", "2018-11-04 00:00:00"}, "2018-11-04T03:00:00.000Z",
         "2018-11-04 01:00:00.000"},
        // Berlin: 02:00 to 03:00 on 2021-03-28, 03:00 back to 02:00 on 2021-10-31.
        {"Europe/Berlin", {"2021-03-28 02:30:00.000", "2021-03-28 02:30:00", "2021-03-28 02:30"},
         "2021-03-28T01:30:00.000Z", "2021-03-28 03:30:00.000"},
        {"Europe/Berlin", {"2021-10-31T02:30:00.000", "2021-10-31 02:30:00.000", "2021-10-31 02:30:00", "2021-10-31 02:30"},
         "2021-10-31T00:30:00.000Z", "2021-10-31 02:30:00.000"},
    };
    for (const auto &c : cases) {
        const LocalZone zone(c.zone);
        for (const char *form : c.forms) {
            SCOPED_TRACE(std::string(c.zone) + " \"" + form + "\"");
            const SqlValue stored{QString::fromLatin1(form)};
            QDateTime read;
            ASSERT_NO_THROW(read = stored.toDateTime());
            EXPECT_EQ(read.toUTC().toString(Qt::ISODateWithMs), QLatin1String(c.utc));
            EXPECT_EQ(read.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")), QLatin1String(c.local));
            EXPECT_EQ(stored.toDate(), read.date());
            // The stored form of what was read names the same moment again.
            EXPECT_EQ(SqlValue(SqlValue::stamp(read).toText()).toDateTime(), read);
        }
    }
}

TEST(SqlQueryTest, BuildsClausesWithParametersInPlaceholderOrder)
{
    // The constructor's parameter comes first, and each clause adds its own in the order the text
    // is assembled, so the list follows the placeholders.
    SqlQuery q("SELECT A, COUNT(*) FROM T", {1});
    q.where("B = ?", {2}).whereIn("C", {3, 4}).groupBy("A").having("COUNT(*) > ?", {5}).orderBy("A LIMIT ?", {6});
    // With two conditions, each WHERE part is wrapped in parentheses and joined with AND. The
    // single condition in the second query is left bare.
    EXPECT_EQ(q.sql(), QStringLiteral("SELECT A, COUNT(*) FROM T WHERE (B = ?) AND (C IN (?, ?)) GROUP BY A HAVING COUNT(*) > ? ORDER BY A LIMIT ?"));
    EXPECT_EQ(q.params(), (SqlParams{1, 2, 3, 4, 5, 6}));
    // An empty IN list cannot form valid SQL, so it throws.
    EXPECT_THROW(SqlQuery("SELECT 1").whereIn("C", {}), EQuilDataException);

    SqlQuery limited("SELECT A FROM T");
    // limit adds its count as the last parameter, after the WHERE parameter, whatever order the
    // calls come in.
    limited.where("B = ?", {1}).orderBy("A").limit(3);
    EXPECT_EQ(limited.sql(), QStringLiteral("SELECT A FROM T WHERE B = ? ORDER BY A LIMIT ?"));
    // Rows spells the limit in Firebird's ROWS form instead of LIMIT.
    EXPECT_EQ(limited.sql(RowLimitSyntax::Rows), QStringLiteral("SELECT A FROM T WHERE B = ? ORDER BY A ROWS ?"));
    EXPECT_EQ(limited.params(), (SqlParams{1, 3}));
}

TEST_P(DataAccessTest, EveryFieldTypeSurvivesAPostAndAFreshConnection)
{
    // The bytes include a zero and 0xff, so a blob that stopped at a zero byte or went through a
    // text conversion would fail the comparison.
    const QByteArray logo("\x89PNG\0\x01\xff", 7);
    const QDateTime moment(QDate(2024, 12, 31), QTime(23, 59, 59, 999));
    dao.FilterById(dao.Evento, 5);
    dao.Evento.edit();
    dao.Evento.field("EVT_DATA").set(QDate(2024, 2, 29));
    dao.Evento.field("EVT_HORA").set(QTime(8, 30));
    dao.Evento.field("EVT_DTHR").set(moment);
    dao.Evento.field("EVT_LOGO").set(logo);
    dao.Evento.field("EVT_TEXTO").set(QStringLiteral("Descrição com acentuação, 'aspas' e \"mais\"; DROP TABLE EVT;"));
    dao.EventoEVT_NOME.set(QStringLiteral("Nome longo demais")); // cut to the field's 10 characters
    // 2^40 does not fit in 32 bits, which checks that LargeInt keeps the full key.
    dao.EventoEVT_ID.set(qint64(1) << 40);
    dao.Evento.post();

    db.disconnect(); // the next statement opens the file again
    dao.FilterById("Evento", qint64(1) << 40);
    ASSERT_EQ(dao.Evento.recordCount(), 1);
    EXPECT_EQ(dao.EventoEVT_NOME.asString(), QStringLiteral("Nome longo"));
    EXPECT_EQ(dao.Evento.field("EVT_DATA").asDate(), QDate(2024, 2, 29));
    EXPECT_EQ(dao.Evento.field("EVT_HORA").asTime(), QTime(8, 30));
    EXPECT_EQ(dao.Evento.field("EVT_DTHR").asDateTime(), moment);
    // The stored text keeps the milliseconds, in the same form SqlValue writes.
    EXPECT_EQ(db.asText("SELECT EVT_DTHR FROM EVT WHERE EVT_NOME = 'Nome longo'"), QStringLiteral("2024-12-31 23:59:59.999"));
    EXPECT_EQ(dao.Evento.field("EVT_LOGO").asBytes(), logo);
    EXPECT_TRUE(dao.Evento.field("EVT_TEXTO").asString().endsWith(QStringLiteral("DROP TABLE EVT;")));
    EXPECT_EQ(count("EVT"), 2);

    dao.Evento.edit();
    // An empty byte array is stored as zero bytes, not NULL. Each engine checks this with its own
    // condition.
    dao.Evento.field("EVT_LOGO").set(QByteArray(""));
    dao.Evento.field("EVT_TEXTO").setNull();
    dao.Evento.post();
    EXPECT_EQ(db.asInteger(QStringLiteral("SELECT COUNT(*) FROM EVT WHERE %1 AND EVT_TEXTO IS NULL").arg(GetParam().emptyLogo)), 1);
}

TEST_P(DataAccessTest, MoneyKeepsItsCents)
{
    dao.FecthAll(dao.Item);
    EXPECT_EQ(dao.ItemITM_VALOR.asCurrency(), Currency::fromCents(250));
    dao.Item.last();
    EXPECT_EQ(dao.ItemITM_VALOR.asCurrency(), Currency::fromCents(10));
    // 2.50 + 4 + 0.10 = 6.60, so the sum is 660 cents in both engines.
    EXPECT_EQ(db.asValue("SELECT ROUND(SUM(ITM_VALOR), 2) FROM ITM").toCurrency(), Currency::fromCents(660));
}

TEST_P(DataAccessTest, OpenEmptyThenInsertRunsTheHandlerBeforeTheCaller)
{
    dao.FilterById(dao.Evento, 9);
    dao.OpenEmpty(dao.Item);
    EXPECT_TRUE(dao.Item.isEmpty());
    // The handler fills id 4 and event 9 before the caller sets the value, so the caller's value
    // is the one posted.
    dao.Item.insert();
    EXPECT_EQ(dao.ItemITM_ID.asInteger(), 4);
    EXPECT_EQ(dao.ItemITM_EVT_ID.asInteger(), 9);
    dao.ItemITM_VALOR.set(Currency::fromCents(1999));
    // The joined field is kept in memory, cut to 10 characters, and never reaches EVT, as the
    // check on event 9's name shows.
    dao.ItemEVT_NOME.set(QStringLiteral("só na memória")); // joined: never written
    dao.Item.post();
    EXPECT_EQ(dao.Item.recordCount(), 1);
    EXPECT_EQ(dao.ItemEVT_NOME.asString(), QStringLiteral("só na memó")); // cut to 10
    EXPECT_EQ(db.asValue("SELECT ITM_VALOR FROM ITM WHERE ITM_ID = 4").toCurrency(), Currency::fromCents(1999));
    EXPECT_EQ(db.asText("SELECT EVT_NOME FROM EVT WHERE EVT_ID = 9"), QStringLiteral("Evento 9"));
}

TEST_P(DataAccessTest, FiltersDoNotAccumulateAndUpdateOrInsertById)
{
    dao.FilterById(dao.Item, 1);
    // The second filter replaces the first. If they were ANDed, id 1 and id 2 would leave no row.
    dao.FilterById(dao.Item, 2);
    ASSERT_EQ(dao.Item.recordCount(), 1);
    EXPECT_EQ(dao.ItemITM_ID.asInteger(), 2);

    // Update-or-insert: an id that does not exist leaves the set open and empty; edit inserts.
    dao.FilterById(dao.Item, 70);
    EXPECT_TRUE(dao.Item.isActive());
    EXPECT_TRUE(dao.Item.isEmpty());
    dao.Item.edit();
    EXPECT_EQ(dao.Item.state(), RecordSet::State::Insert);
    dao.ItemITM_ID.set(70);
    dao.ItemITM_EVT_ID.set(9);
    dao.Item.post();
    dao.FilterById(dao.Item, 70);
    dao.Item.edit();
    dao.ItemITM_VALOR.set(Currency::fromUnits(3));
    dao.Item.post();
    EXPECT_EQ(db.asInteger("SELECT COUNT(*) FROM ITM WHERE ITM_ID = 70 AND ITM_VALOR = 3"), 1);
    // Three seeded rows plus id 70. The second post updated id 70 rather than adding a row.
    EXPECT_EQ(count("ITM"), 4);
}

TEST_P(DataAccessTest, FilterByIdRefusesWithoutRecordSetOrKeyAndChangesNothing)
{
    dao.FecthAll(dao.Livre);
    const struct {
        const char *name;
        const char *message;
    } cases[] = {
        {"Nenhum", "Nenhum DataSet foi informado para filtragem!"},
        {"Livre", "Nenhum campo foi definido como chave em seu DataSet!"},
    };
    // "Nenhum" names no record set, and Livre has no key. FilterById and OpenEmpty refuse both
    // with the same messages, and Livre keeps its three rows.
    for (const auto &c : cases) {
        const QString name = QString::fromLatin1(c.name);
        for (const auto &filter : {std::function<void()>([&] { dao.FilterById(name, 1); }),
                                   std::function<void()>([&] { dao.OpenEmpty(name); })}) {
            try {
                filter();
                ADD_FAILURE() << c.name;
            } catch (const EQuilBaseDAOException &e) {
                EXPECT_EQ(e.message(), QString::fromUtf8(c.message));
            }
        }
    }
    EXPECT_EQ(dao.Livre.recordCount(), 3);
}

TEST_P(DataAccessTest, PostChecksAndKeepsTheRowWhenItFails)
{
    dao.FecthAll(dao.Evento);
    // A field can be set only while the set is inserting or editing.
    EXPECT_THROW(dao.EventoEVT_NOME.set(QStringLiteral("x")), EQuilDataException); // not editing

    dao.Evento.insert();
    dao.EventoEVT_ID.set(11);
    try {
        dao.Evento.post();
        FAIL();
    } catch (const EQuilDataException &e) {
        // Required fields are checked before the engine is reached, and the message uses the
        // field's label, "Nome".
        EXPECT_EQ(e.message(), QStringLiteral("O campo \"Nome\" precisa de um valor."));
    }
    dao.EventoEVT_ID.set(5); // taken: the engine refuses
    dao.EventoEVT_NOME.set(QStringLiteral("Repetido"));
    EXPECT_THROW(dao.Evento.post(), EQuilDBEngineException);
    // After the engine refuses, the row stays in Insert state with the typed values kept, so the
    // caller can correct it or cancel.
    EXPECT_EQ(dao.Evento.state(), RecordSet::State::Insert);
    EXPECT_EQ(dao.EventoEVT_NOME.asString(), QStringLiteral("Repetido"));
    dao.Evento.cancel();
    EXPECT_EQ(dao.Evento.recordCount(), 2);
    EXPECT_EQ(count("EVT"), 2);
}

// A row whose post or filling failed is dropped, so the navigation and the insert after it
// write only what they should.
TEST_P(DataAccessTest, EditGuardDropsTheRowOfAFailureAndKeepsAPostedOne)
{
    dao.FecthAll(dao.Evento);
    try {
        // The guard cancels its row when it leaves scope without a successful post, whether the
        // post threw or something else did.
        RecordEditGuard row(dao.Evento, RecordEditGuard::Insert);
        dao.EventoEVT_ID.set(5); // taken: the engine refuses
        dao.EventoEVT_NOME.set(QStringLiteral("Repetido"));
        row.post();
        FAIL();
    } catch (const EQuilDBEngineException &) {
    }
    EXPECT_EQ(dao.Evento.state(), RecordSet::State::Browse);
    try {
        RecordEditGuard row(dao.Evento, RecordEditGuard::Edit);
        dao.EventoEVT_NOME.set(QStringLiteral("Mudado"));
        throw std::runtime_error("falhou antes de gravar");
    } catch (const std::runtime_error &) {
    }
    EXPECT_EQ(dao.Evento.state(), RecordSet::State::Browse);
    // Navigation posts a pending change, so had the guard left the "Mudado" edit open, this step
    // would have written it.
    dao.Evento.next();
    {
        RecordEditGuard row(dao.Evento, RecordEditGuard::Insert);
        dao.EventoEVT_ID.set(12);
        dao.EventoEVT_NOME.set(QStringLiteral("Novo"));
        row.post();
    }
    EXPECT_EQ(dao.Evento.state(), RecordSet::State::Browse);
    EXPECT_EQ(count("EVT"), 3);
    EXPECT_EQ(db.asInteger("SELECT COUNT(*) FROM EVT WHERE EVT_NOME IN ('Repetido', 'Mudado')"), 0);
    EXPECT_EQ(db.asText("SELECT EVT_NOME FROM EVT WHERE EVT_ID = 12"), QStringLiteral("Novo"));
}

TEST_P(DataAccessTest, RemoveAndRecordSetsWithoutKey)
{
    dao.FecthAll(dao.Item);
    dao.Item.first();
    // Removing the first row deletes it in the store, and the next row, item 2, becomes current.
    dao.Item.remove();
    EXPECT_EQ(dao.Item.recordCount(), 2);
    EXPECT_EQ(dao.ItemITM_ID.asInteger(), 2);
    EXPECT_EQ(count("ITM"), 2);

    // Without key fields the row is located by its ffInWhere fields.
    dao.Livre.open(dao.Livre.query().where("ITM_ID = ?", {3}));
    dao.Livre.edit();
    dao.Livre.field("ITM_VALOR").set(Currency::fromCents(30));
    dao.Livre.post();
    EXPECT_EQ(db.asValue("SELECT ITM_VALOR FROM ITM WHERE ITM_ID = 3").toCurrency(), Currency::fromCents(30));
    EXPECT_EQ(count("ITM"), 2);
}

TEST_P(DataAccessTest, ClientOrderAndNavigation)
{
    dao.Item.setOrderBy("ITM_VALOR");
    // The client order sorts by value: 0.10 (item 3), 2.50 (item 1), 4 (item 2).
    dao.FecthAll(dao.Item);
    std::vector<int> ids;
    for (dao.Item.first(); !dao.Item.eof(); dao.Item.next())
        ids.push_back(dao.ItemITM_ID.asInteger());
    EXPECT_EQ(ids, (std::vector<int>{3, 1, 2}));
    EXPECT_EQ(dao.ItemITM_ID.asInteger(), 2); // past the end the last row stays current

    dao.FilterById(dao.Evento, 5);
    dao.Item.insert();
    dao.ItemITM_VALOR.set(Currency::fromCents(300));
    dao.Item.post();
    // The inserted item (id 4, 3.00) sorts before 4.00, so the last row is still item 2. The
    // client order holds after an insert.
    dao.Item.last();
    EXPECT_EQ(dao.ItemITM_ID.asInteger(), 2);
    EXPECT_EQ(dao.Item.recordCount(), 4);

    // Navigation posts a pending change first.
    dao.Item.edit();
    dao.ItemITM_VALOR.set(Currency::fromUnits(9));
    dao.Item.first();
    EXPECT_EQ(db.asInteger("SELECT ITM_VALOR FROM ITM WHERE ITM_ID = 2"), 9);
}

// Without a client order an edited row keeps its place, so a loop that edits every row
// reaches them all.
TEST_P(DataAccessTest, EditingEveryRowInALoopReachesThemAll)
{
    dao.FecthAll(dao.Item);
    std::vector<int> visited;
    for (dao.Item.first(); !dao.Item.eof(); dao.Item.next()) {
        visited.push_back(dao.ItemITM_ID.asInteger());
        dao.Item.edit();
        dao.ItemITM_VALOR.set(Currency::fromUnits(7));
        dao.Item.post();
    }
    EXPECT_EQ(visited, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(db.asInteger("SELECT COUNT(*) FROM ITM WHERE ITM_VALOR = 7"), 3);
}

TEST_P(DataAccessTest, DetailFollowsTheMastersCurrentRow)
{
    // Item's ITM.ITM_EVT_ID is tied to Evento's current EVT_ID. Each move of the master reloads
    // the detail.
    dao.Item.setMaster(dao.Evento, "ITM.ITM_EVT_ID", dao.EventoEVT_ID);
    dao.Evento.open(dao.Evento.query().orderBy("EVT_ID"));
    dao.Item.open();
    // Evento is ordered by id, so the first master row is event 5.
    EXPECT_EQ(dao.Item.recordCount(), 2); // items 1 and 3 of event 5
    dao.Evento.next();
    EXPECT_EQ(dao.Item.recordCount(), 1);
    EXPECT_EQ(dao.ItemITM_ID.asInteger(), 2);

    // A new master row has no items; items inserted now belong to it once it is posted.
    dao.Evento.insert();
    dao.EventoEVT_ID.set(12);
    dao.EventoEVT_NOME.set(QStringLiteral("Novo"));
    dao.Evento.post();
    EXPECT_TRUE(dao.Item.isEmpty());
    dao.Item.insert();
    // The handler reads the event id from the master's current row, now the posted 12.
    EXPECT_EQ(dao.ItemITM_EVT_ID.asInteger(), 12);
    dao.Item.post();
    dao.Evento.first();
    dao.Evento.last();
    // Moving away and back reloads the detail from the store, so this count of 1 comes from the
    // posted item.
    EXPECT_EQ(dao.Item.recordCount(), 1);

    dao.Evento.close();
    EXPECT_TRUE(dao.Item.isEmpty());
}

TEST_P(DataAccessTest, StatementRunner)
{
    // A query with no row gives 0 from asInteger and an empty string from asText; neither throws.
    EXPECT_EQ(db.asInteger("SELECT ITM_ID FROM ITM WHERE ITM_ID > ?", {100}), 0);
    EXPECT_EQ(db.asText("SELECT EVT_NOME FROM EVT WHERE EVT_ID = ?", {404}), QString());
    EXPECT_EQ(db.asText("SELECT EVT_NOME FROM EVT WHERE EVT_ID = ?", {9}), QStringLiteral("Evento 9"));

    RowIterator rows = db.asIterator(SqlQuery("SELECT ITM_ID, ITM_VALOR FROM ITM").where("ITM_EVT_ID = ?", {5}).orderBy("ITM_ID DESC"));
    std::vector<qint64> ids;
    // The loop has no other step, so hasNext itself moves to the next row. The lowercase "itm_id"
    // finds ITM_ID.
    while (rows.hasNext())
        ids.push_back(rows.field("itm_id").asLargeInt());
    EXPECT_EQ(ids, (std::vector<qint64>{3, 1}));
    EXPECT_FALSE(rows.hasNext());

    auto set = db.asRecordSet("SELECT * FROM EVT");
    EXPECT_EQ(set->recordCount(), 2);
    // A record set built from a free statement cannot be edited.
    EXPECT_THROW(set->edit(), EQuilDataException); // read-only

    const QString hostile = QStringLiteral("';DELETE--"); // fits VARCHAR(10): Firebird refuses longer texts
    // The text is bound as a parameter, so its quote and dashes are stored as data and no row is
    // deleted.
    db.execute("UPDATE EVT SET EVT_NOME = ? WHERE EVT_ID = ?", {hostile, 5});
    EXPECT_EQ(db.asText("SELECT EVT_NOME FROM EVT WHERE EVT_ID = 5"), hostile);
    EXPECT_EQ(count("EVT"), 2);

    try {
        db.execute("INSERT INTO NADA VALUES (1)");
        FAIL();
    } catch (const EQuilDBEngineException &e) {
        EXPECT_TRUE(e.message().contains(GetParam().noSuchTable)) << e.message().toStdString();
    }
    // A placeholder with no value is refused as a data error, and none of the failures leave a
    // transaction open.
    EXPECT_THROW(db.execute("UPDATE EVT SET EVT_NOME = ?", {}), EQuilDataException);
    EXPECT_FALSE(db.inTransaction());
}

TEST_P(DataAccessTest, TransactionsRollBackUnlessCommittedAndNest)
{
    {
        // Leaving scope without commit rolls back, so all three items survive.
        Transaction tx(db);
        db.execute("DELETE FROM ITM");
    }
    EXPECT_EQ(count("ITM"), 3);

    try {
        // The engine error rolls back the earlier delete and is rethrown as ETestBCException, with
        // the engine's message kept.
        runInTransaction<ETestBCException>(db, [&] {
            db.execute("DELETE FROM ITM WHERE ITM_ID = 1");
            db.execute("INSERT INTO NADA VALUES (1)");
        });
        FAIL();
    } catch (const ETestBCException &e) {
        EXPECT_TRUE(e.message().contains(GetParam().noSuchTable)) << e.message().toStdString();
    }
    EXPECT_EQ(count("ITM"), 3);
    EXPECT_FALSE(db.inTransaction());

    {
        Transaction outer(db);
        // A statement inside an open transaction joins it rather than committing on its own.
        db.execute("DELETE FROM ITM WHERE ITM_ID = 1"); // auto-commit inside: joins the outer one
        {
            Transaction inner(db);
            db.execute("DELETE FROM ITM WHERE ITM_ID = 2");
        } // the inner level alone is undone
        EXPECT_EQ(count("ITM"), 2);
        // A committed inner level folds into the outer one, leaving depth 1. The outer rollback
        // still undoes its delete.
        Transaction committed(db);
        db.execute("DELETE FROM ITM WHERE ITM_ID = 3");
        committed.commit();
        EXPECT_EQ(db.transactionDepth(), 1);
    } // outer rolled back: everything returns
    EXPECT_EQ(count("ITM"), 3);

    runInTransaction<ETestBCException>(db, [&] { db.execute("DELETE FROM ITM WHERE ITM_ID = 1"); });
    EXPECT_EQ(count("ITM"), 2);
}

// The ids a store assigns itself: asked for once per transaction and counted up from there,
// asked again after a rollback and on every call outside a transaction.
TEST_P(DataAccessTest, KeysAreDrawnOncePerTransactionAndTheMomentIsOne)
{
    // With no key source set, there is nowhere to draw keys from, so nextKey throws.
    EXPECT_THROW(db.nextKey("ITM", "ITM_ID"), EQuilDataException);
    QStringList asked;
    db.setKeySource([&](SqlConnection &c, const QString &table, const QString &column) {
        asked << table;
        return c.asInteger(QStringLiteral("SELECT COALESCE(MAX(%1), 0) + 1 FROM %2").arg(column, table));
    });
    const QString insertItem = QStringLiteral("INSERT INTO ITM VALUES (?, 5, 1)");
    // Outside a transaction every call asks the source again, so two calls give 4 twice and make
    // two asks.
    EXPECT_EQ(db.nextKey("ITM", "ITM_ID"), 4);
    EXPECT_EQ(db.nextKey("ITM", "ITM_ID"), 4);
    EXPECT_EQ(asked.size(), 2);

    {
        Transaction tx(db);
        const SqlValue moment = db.transactionTime();
        // Inside a transaction the source is asked once per table and the key is counted up from
        // there: 4, 5, 6. EVT is asked on its own and gives 10.
        for (qint64 expected : {4, 5, 6}) {
            const qint64 id = db.nextKey("ITM", "ITM_ID");
            EXPECT_EQ(id, expected);
            db.executeRepeated(insertItem, {id});
        }
        EXPECT_EQ(db.nextKey("EVT", "EVT_ID"), 10);
        EXPECT_EQ(asked, (QStringList{"ITM", "ITM", "ITM", "EVT"}));
        {
            Transaction inner(db);
            EXPECT_EQ(db.nextKey("ITM", "ITM_ID"), 7);
            db.executeRepeated(insertItem, {7});
        } // undone: the next id is asked for again, and is 7 again
        // The inner rollback forgets the count for ITM, so the source is asked a fifth time and
        // gives 7 again.
        EXPECT_EQ(db.nextKey("ITM", "ITM_ID"), 7);
        EXPECT_EQ(asked.size(), 5);
        // The transaction time is fixed at one moment for the whole transaction, nested levels
        // included.
        EXPECT_EQ(db.transactionTime(), moment);
        EXPECT_EQ(db.transactionTime().toText(), moment.toText());
        tx.commit();
    }
    // Three seeded rows plus ids 4, 5 and 6. The inner insert of 7 was undone.
    EXPECT_EQ(count("ITM"), 6);
    // The kept statement went back to the cache in a usable state.
    runInTransaction<ETestBCException>(db, [&] { db.executeRepeated(insertItem, {db.nextKey("ITM", "ITM_ID")}); });
    EXPECT_EQ(db.asInteger("SELECT MAX(ITM_ID) FROM ITM"), 7);
    // Outside a transaction the source is asked afresh: MAX is 7, so the next key is 8.
    EXPECT_EQ(db.nextKey("ITM", "ITM_ID"), 8);
}

// A DAO without record sets, so the business object needs no database.
class EmptyDAO : public TQuilBaseDAO {
public:
    QString className() const override { return QStringLiteral("EmptyDAO"); }
    SqlConnection &Connection() const override { return m_connection; }

private:
    // Marked mutable because the const Connection() hands out a non-const reference. It is never
    // opened, since no test here runs a statement through it.
    mutable SqlConnection m_connection;
};

class TestBC : public TQuilBaseBC<EmptyDAO> {
public:
    QString className() const override { return QStringLiteral("TestBC"); }
    // Drops the DAO the business object made for itself, so Persistence has nothing left to
    // return.
    void drop() { m_persistence.reset(); }
};

TEST(BusinessObjectTest, OwnsItsDataAccessObjectAndReportsItsAbsence)
{
    TestBC bc;
    EXPECT_EQ(bc.Persistence().className(), QStringLiteral("EmptyDAO"));
    bc.drop();
    try {
        bc.Persistence();
        FAIL();
    } catch (const EQuilPersistenceException &e) {
        // Once the DAO is gone, Persistence throws instead of handing out a dangling object.
        EXPECT_EQ(e.message(), QStringLiteral("Persistence does not exist!"));
    }
}

} // namespace
} // namespace quil
