// The server connection and its schema upgrade on real Firebird files.
#include "base/sql_connection.h"
#include "server/firebird_backend.h"
#include "server/server_fixture.h"

#include <QFile>
#include <QRegularExpression>

namespace quil::test {
namespace {

// Tables the upgrade creates, each checked to exist after the first connection.
const QStringList UpgradeObjects = {"CAIXA", "INGRESSO_REIMPRESSAO", "FICHA_REIMPRESSAO", "FICHA_VIA",
                                   "EQUIPAMENTO_CAIXA_ITEM"};

// Recognises three catalogue probes: a table lookup in RDB$RELATIONS, a column lookup in
// RDB$RELATION_FIELDS and an index count in RDB$INDICES. Any other traced statement counts as
// upgrade work.
bool isCatalogueTest(const QString &sql)
{
    return sql.startsWith(QLatin1String("SELECT RDB$RELATION_NAME FROM RDB$RELATIONS"))
        || sql.startsWith(QLatin1String("SELECT RDB$RELATION_FIELDS.RDB$FIELD_NAME FROM RDB$RELATION_FIELDS"))
        || sql.startsWith(QLatin1String("SELECT COUNT(*) FROM RDB$INDICES"));
}

TEST_F(ServerStoreTest, FirstConnectionUpgradesTheBaseTablesInOrder)
{
    // Tracing starts before the first ServerConnection(), so every upgrade statement lands in
    // traced in the order it ran.
    traceStatements();
    SqlConnection &db = ServerConnection();

    // Checks the column helper both ways: on a column the schema has and on one it never has.
    EXPECT_TRUE(ServerColumnExists("ORGANIZADOR", "ORG_LOGO_CABECALHO"));
    EXPECT_FALSE(ServerColumnExists("ORGANIZADOR", "ORG_NADA"));
    for (const QString &table : UpgradeObjects)
        EXPECT_TRUE(ServerTableExists(table)) << table.toStdString();
    EXPECT_FALSE(ServerTableExists("NADA"));
    // Each sequence the upgrade creates must be named exactly once in RDB$GENERATORS.
    for (const char *sequence : {"SEQ_CAX_ID", "SEQ_IRE_ID", "SEQ_FRE_ID", "SEQ_FIV_ID", "SEQ_ECI_ID"}) {
        EXPECT_EQ(db.asInteger("SELECT COUNT(*) FROM RDB$GENERATORS WHERE RDB$GENERATOR_NAME = ?", {sequence}), 1)
            << sequence;
    }
    // The sequence of the vias comes before their table.
    const qsizetype sequence = traced.indexOf("CREATE SEQUENCE SEQ_FIV_ID;");
    // With a regular expression, QStringList::indexOf needs the whole statement to match, hence
    // the trailing ".*" for the column list.
    const qsizetype table = traced.indexOf(QRegularExpression("CREATE TABLE FICHA_VIA .*"));
    // A missing sequence statement gives -1, which would make the order check meaningless, so it
    // is asserted first.
    ASSERT_GE(sequence, 0);
    EXPECT_GT(table, sequence);
    // The upgraded tables take rows with their constraints.
    db.execute("INSERT INTO FICHA (FIC_ID, FIC_EVE_ID, FIC_NUMERO, FIC_DESCRICAO, FIC_VALOR, FIC_EXCLUIDO)"
               " VALUES (1, 1, 1, 'Pastel', 8, 0)");
    // This via's parent is the ficha inserted just above.
    db.execute("INSERT INTO FICHA_VIA (FIV_ID, FIV_FIC_ID, FIV_NUMERO) VALUES (1, 1, 1)");
    // Ficha 99 does not exist, so the engine refuses the via.
    EXPECT_THROW(db.execute("INSERT INTO FICHA_VIA (FIV_ID, FIV_FIC_ID) VALUES (2, 99)"), EQuilDBEngineException);
    // A register's items belong to a register of the server, and go with it.
    db.execute("INSERT INTO EVENTO (EVE_ID, EVE_NOME, EVE_EXCLUIDO) VALUES (1, 'Festa', 0)");
    // Equipment 1 comes from the template, and the event inserted above is the register's other
    // parent.
    db.execute("INSERT INTO EQUIPAMENTO_CAIXA (EQC_ID, EQC_EQP_ID, EQC_EVE_ID, EQC_DTHR_ABERTURA) VALUES (1, 1, 1, ?)",
               {QDateTime(QDate(2026, 6, 1), QTime(8, 0))});
    db.execute("INSERT INTO EQUIPAMENTO_CAIXA_ITEM (ECI_ID, ECI_EQC_ID, ECI_TIPO, ECI_VALOR, ECI_DESCRICAO)"
               " VALUES (1, 1, 1, 100, 'Abertura')");
    // ECI_EQC_ID 99 names no register, so the engine refuses this item.
    EXPECT_THROW(db.execute("INSERT INTO EQUIPAMENTO_CAIXA_ITEM (ECI_ID, ECI_EQC_ID, ECI_TIPO, ECI_VALOR, ECI_DESCRICAO)"
                            " VALUES (2, 99, -1, 30, 'Retirada')"),
                 EQuilDBEngineException);
    // Deleting the register must take its item with it, so a count of 0 shows that the delete
    // reaches the items.
    db.execute("DELETE FROM EQUIPAMENTO_CAIXA");
    EXPECT_EQ(db.asInteger("SELECT COUNT(*) FROM EQUIPAMENTO_CAIXA_ITEM"), 0);
}

// One test per step, and one for the back office's accounts table.
TEST_F(ServerStoreTest, AnUpgradedDatabaseRunsOneCatalogueTestPerStepAndNothingElse)
{
    // Opening once upgrades the copy. Closing it means the traced open below meets a database that
    // is already current.
    ServerConnection();
    CloseServerConnection();

    traceStatements();
    SqlConnection &db = ServerConnection();
    // Any statement beyond the probes, or a probe too many, would show work repeated on a database
    // that is already current.
    ASSERT_EQ(traced.size(), ServerSchemaVersion + 1) << traced.join('\n').toStdString();
    for (const QString &sql : traced)
        EXPECT_TRUE(isCatalogueTest(sql)) << sql.toStdString();

    // A second call is the same connection and runs nothing.
    traced.clear();
    // The same address shows ServerConnection() returns the stored connection instead of opening
    // another.
    EXPECT_EQ(&ServerConnection(), &db);
    EXPECT_TRUE(traced.isEmpty());
}

// The duplicate check of each uploaded sale looks up FVE_EAN with FVE_EQP_ID: the upgrade
// adds an index that starts with them unless the site's database has one, whatever its
// name and order.
TEST_F(ServerStoreTest, TheUpgradeIndexesTheSalesByBarcodeAndEquipmentUnlessASiteIndexDoes)
{
    // added tells whether the upgrade must still create IDX_FVE_EAN_EQP. A site index serves when
    // the two columns lead it in either order, even with more columns after or when it is
    // descending. It does not serve when they do not lead, or when it is inactive.
    const struct {
        const char *name;
        const char *siteIndex; // the site's own, before the upgrade
        bool added;
    } cases[] = {
        {"none but the barcode's", nullptr, true},
        {"the same columns under another name", "CREATE INDEX SITE_VENDA ON FICHA_VENDA (FVE_EAN, FVE_EQP_ID)", false},
        {"those columns first, then more", "CREATE INDEX SITE_VENDA ON FICHA_VENDA (FVE_EAN, FVE_EQP_ID, FVE_FIC_ID)",
         false},
        {"the columns in the other order", "CREATE INDEX SITE_VENDA ON FICHA_VENDA (FVE_EQP_ID, FVE_EAN)", false},
        {"the equipment and the ficha first", "CREATE INDEX SITE_VENDA ON FICHA_VENDA (FVE_EQP_ID, FVE_FIC_ID, FVE_EAN)",
         true},
        {"a descending one", "CREATE DESCENDING INDEX SITE_VENDA ON FICHA_VENDA (FVE_EAN, FVE_EQP_ID)", false},
        {"an inactive one", "CREATE INDEX SITE_VENDA ON FICHA_VENDA (FVE_EAN, FVE_EQP_ID)", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The connection is closed so that each case can replace the file with a fresh copy of the
        // template.
        CloseServerConnection();
        QFile::remove(databasePath());
        ASSERT_TRUE(QFile::copy(ServerDatabaseTemplate(), databasePath()));
        {
            // The site connection is opened directly, not through ServerConnection(), so no
            // upgrade runs before the site's index exists. It closes at the end of the block,
            // before the upgrade.
            SqlConnection site(std::make_unique<FirebirdBackend>(databasePath(), TServerConfig().User,
                                                                 TServerConfig().Password));
            if (c.siteIndex)
                site.execute(QString::fromLatin1(c.siteIndex));
            // This case creates the same index as the second case, then makes it inactive.
            if (QByteArray(c.name) == "an inactive one")
                site.execute("ALTER INDEX SITE_VENDA INACTIVE");
            // MissingServerUpgrades lists the index, by table and columns, only while it is still
            // needed.
            EXPECT_EQ(MissingServerUpgrades(site).contains("FICHA_VENDA (FVE_EAN, FVE_EQP_ID)"), c.added);
        }
        SqlConnection &db = ServerConnection();
        // The upgrade's index exists exactly when no site index served: 1 if it was added,
        // otherwise 0.
        EXPECT_EQ(db.asInteger("SELECT COUNT(*) FROM RDB$INDICES WHERE RDB$INDEX_NAME = 'IDX_FVE_EAN_EQP'"),
                  c.added ? 1 : 0);
        // Either way, the database ends with nothing left to upgrade.
        EXPECT_TRUE(MissingServerUpgrades(db).isEmpty());
    }
}

// A legacy site's database of character set NONE, filled by Windows clients, holds
// Windows-1252 bytes: the terminal reads and writes them as such, unless Server.Charset says
// otherwise; a character set the terminal does not speak is refused in Portuguese.
TEST_F(ServerStoreTest, ADatabaseOfNoCharacterSetIsReadAndWrittenAsWindows1252)
{
    QFile::remove(databasePath());
    // The database is created with character set NONE, so the engine keeps the bytes clients send
    // without converting them.
    FirebirdBackend::createDatabase(databasePath(), TServerConfig().User, TServerConfig().Password, false,
                                    QStringLiteral("NONE"));
    {
        SqlConnection legacy(std::make_unique<FirebirdBackend>(databasePath(), TServerConfig().User,
                                                               TServerConfig().Password));
        // The base tables are made on the legacy connection, before any terminal upgrade.
        CreateServerBaseTables(legacy);
        // "São João – Café" as a Windows client wrote it (the dash is 0x96).
        legacy.execute("INSERT INTO EVENTO (EVE_ID, EVE_NOME, EVE_DESCRICAO, EVE_EXCLUIDO)"
                       " VALUES (1, X'53E36F204A6FE36F209620436166E9', X'41E7E36F', 0)");
    }
    // Returns the stored bytes as hex, so they can be compared without any character conversion.
    const auto octets = [](SqlConnection &db, const char *sql) {
        return db.asValue(QString::fromLatin1(sql)).toBytes().toHex();
    };
    // An empty Server.Charset, WIN1252 and NONE must all behave the same on this database.
    for (const char *charset : {"", "WIN1252", "NONE"}) {
        SCOPED_TRACE(charset);
        terminal.write("QuilServer.properties",
                       "Server.Database=" + databasePath().toUtf8() + "\r\nServer.Charset=" + charset + "\r\n");
        // Each round reloads the settings and reopens the connection, so that round's charset is
        // the one in use.
        TServerConfig::SetInstance(std::nullopt);
        CloseServerConnection();
        SqlConnection &db = ServerConnection();
        EXPECT_EQ(db.asText("SELECT EVE_NOME FROM EVENTO"), QStringLiteral("São João – Café"));
        EXPECT_EQ(db.asText("SELECT EVE_DESCRICAO FROM EVENTO"), QStringLiteral("Ação"));
        // The table is emptied first so each round can insert key 1 again.
        db.execute("DELETE FROM CATEGORIA");
        db.execute("INSERT INTO CATEGORIA (CAT_ID, CAT_DESCRICAO) VALUES (1, ?)", {QStringLiteral("Promoção €5")});
        // Cast to OCTETS, the value comes back unconverted: 11 bytes for 11 characters, one byte
        // each, so nothing was written as multi-byte UTF-8.
        EXPECT_EQ(octets(db, "SELECT CAST(CAT_DESCRICAO AS VARCHAR(100) CHARACTER SET OCTETS) FROM CATEGORIA"),
                  QByteArray("50726f6d6fe7e36f208035"));
        // A LIKE with a literal prefix still finds the row, and the row reads back whole.
        EXPECT_EQ(db.asText("SELECT CAT_DESCRICAO FROM CATEGORIA WHERE CAT_DESCRICAO LIKE 'Promo%'"),
                  QStringLiteral("Promoção €5"));
    }

    // LATIN9 is a charset the terminal refuses, and the failure must name the setting.
    terminal.write("QuilServer.properties", "Server.Database=" + databasePath().toUtf8() + "\r\nServer.Charset=LATIN9\r\n");
    TServerConfig::SetInstance(std::nullopt);
    CloseServerConnection();
    try {
        ServerConnection();
        ADD_FAILURE() << "an unknown character set was accepted";
    } catch (const Exception &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("Server.Charset"))) << e.message().toStdString();
    }
}

TEST_F(ServerStoreTest, WithoutAPathTheFirstCallFailsOnceAndNothingIsRetried)
{
    // Two ways of having no path: a settings file holding only a comment line, and no settings
    // file at all.
    for (const QByteArray &settings : {QByteArray("// sem banco\r\n"), QByteArray()}) {
        CloseServerConnection();
        if (settings.isEmpty())
            QFile::remove(terminal.file("QuilServer.properties"));
        else
            terminal.write("QuilServer.properties", settings);
        TServerConfig::SetInstance(std::nullopt);
        // Reloading the config confirms the path is empty before any connection is tried.
        EXPECT_TRUE(TServerConfig::Instance().Database.isEmpty());

        traceStatements();
        // Only the first call raises. The connection it stores stays closed.
        EXPECT_THROW(ServerConnection(), Exception);
        traced.clear();
        // The second call runs no statement, so nothing is traced and the connection is still
        // closed.
        SqlConnection &db = ServerConnection(); // the stored connection, no second upgrade
        EXPECT_TRUE(traced.isEmpty());
        EXPECT_FALSE(db.isConnected());
    }
}

TEST_F(ServerStoreTest, APathChangedLaterTakesEffectAtTheNextStart)
{
    SqlConnection &db = ServerConnection();
    // The settings change after the connection exists, and the cached config is not reset.
    terminal.write("QuilServer.properties", "Server.Database=/nao/existe.fdb\r\n");
    db.disconnect();
    // After the disconnect, the query must still reach the first database: the template's single
    // equipment row is counted, not the missing file.
    EXPECT_EQ(db.asInteger("SELECT COUNT(*) FROM EQUIPAMENTO"), 1);
}

TEST_F(ServerStoreTest, DatabasesThatCannotBeOpenedSayWhyInPortuguese)
{
    // A file of plain text, not a database, for the first case.
    terminal.write("texto.fdb", QByteArray("isto não é um banco de dados\n").repeated(400));
    struct Case {
        QString path;
        QString user;
        QString password;
        const char *says;
    } cases[] = {
        {terminal.file("texto.fdb"), "SYSDBA", "x", "não é um banco de dados Firebird"},
        {terminal.file("ausente.fdb"), "SYSDBA", "x", "Não foi possível abrir o arquivo"},
        {"127.0.0.1/1:" + terminal.file("SERVER.FDB"), "SYSDBA", "x", "Não foi possível conectar ao servidor do banco de dados"},
        {"", "SYSDBA", "x", "Nenhum caminho de banco de dados"},
    };
    // Each path fails in its own way: a non-database file, a missing file, a port with no listener
    // and an empty path. Only one phrase of each message is checked.
    for (const Case &c : cases) {
        SqlConnection db(std::make_unique<FirebirdBackend>(c.path, c.user, c.password));
        try {
            db.connect();
            ADD_FAILURE() << "opened " << c.path.toStdString();
        } catch (const EQuilDBEngineException &e) {
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.says))) << e.message().toStdString();
        }
        // A failed open must never create the missing file.
        EXPECT_FALSE(QFile::exists(terminal.file("ausente.fdb")));
    }
    // The fixture's copy already exists at databasePath(), so creation is refused instead of
    // overwriting it.
    EXPECT_THROW(CreateServerDatabase(databasePath(), {}), EQuilDBEngineException); // refuses an existing file
}

} // namespace
// The time-outs come from the settings file; what is not a positive number of seconds takes
// the default.
TEST_F(ServerStoreTest, TheTimeOutsComeFromTheSettingsWithSafeDefaults)
{
    // The defaults are 10 seconds to connect and 60 for a stall. Keys match whatever their case
    // and values are trimmed. Zero, negative, non-numeric and empty values all take the defaults.
    struct Case {
        const char *lines;
        int connect;
        int stall;
    } cases[] = {
        {"", 10, 60},
        {"Server.ConnectTimeout=3\r\nServer.StallTimeout=25\r\n", 3, 25},
        {"server.connecttimeout= 4 \r\nSERVER.STALLTIMEOUT=5\r\n", 4, 5},
        {"Server.ConnectTimeout=0\r\nServer.StallTimeout=-1\r\n", 10, 60},
        {"Server.ConnectTimeout=dez\r\nServer.StallTimeout=\r\n", 10, 60},
    };
    for (const Case &c : cases) {
        terminal.write("QuilServer.properties", QByteArray("Server.Database=x.fdb\r\n") + c.lines);
        // Load reads the file directly, without touching the process-wide instance.
        const TServerConfig config = TServerConfig::Load(terminal.file("QuilServer.properties"));
        EXPECT_EQ(config.ConnectTimeout, c.connect) << c.lines;
        EXPECT_EQ(config.StallTimeout, c.stall) << c.lines;
    }
}

} // namespace quil::test
