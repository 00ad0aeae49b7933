// The server connection and its schema upgrade on real Firebird files.
#include "base/sql_connection.h"
#include "server/firebird_backend.h"
#include "server/server_fixture.h"

#include <QFile>
#include <QRegularExpression>

namespace quil::test {
namespace {

const QStringList UpgradeObjects = {"CAIXA", "INGRESSO_REIMPRESSAO", "FICHA_REIMPRESSAO", "FICHA_VIA"};

bool isCatalogueTest(const QString &sql)
{
    return sql.startsWith(QLatin1String("SELECT RDB$RELATION_NAME FROM RDB$RELATIONS"))
        || sql.startsWith(QLatin1String("SELECT RDB$RELATION_FIELDS.RDB$FIELD_NAME FROM RDB$RELATION_FIELDS"));
}

TEST_F(ServerStoreTest, FirstConnectionUpgradesTheBaseTablesInOrder)
{
    traceStatements();
    SqlConnection &db = ServerConnection();

    EXPECT_TRUE(ServerColumnExists("ORGANIZADOR", "ORG_LOGO_CABECALHO"));
    EXPECT_FALSE(ServerColumnExists("ORGANIZADOR", "ORG_NADA"));
    for (const QString &table : UpgradeObjects)
        EXPECT_TRUE(ServerTableExists(table)) << table.toStdString();
    EXPECT_FALSE(ServerTableExists("NADA"));
    for (const char *sequence : {"SEQ_CAX_ID", "SEQ_IRE_ID", "SEQ_FRE_ID", "SEQ_FIV_ID"}) {
        EXPECT_EQ(db.asInteger("SELECT COUNT(*) FROM RDB$GENERATORS WHERE RDB$GENERATOR_NAME = ?", {sequence}), 1)
            << sequence;
    }
    // The sequence of the vias comes before their table.
    const qsizetype sequence = traced.indexOf("CREATE SEQUENCE SEQ_FIV_ID;");
    const qsizetype table = traced.indexOf(QRegularExpression("CREATE TABLE FICHA_VIA .*"));
    ASSERT_GE(sequence, 0);
    EXPECT_GT(table, sequence);
    // The upgraded tables take rows with their constraints.
    db.execute("INSERT INTO FICHA (FIC_ID, FIC_EVE_ID, FIC_NUMERO, FIC_DESCRICAO, FIC_VALOR, FIC_EXCLUIDO)"
               " VALUES (1, 1, 1, 'Pastel', 8, 0)");
    db.execute("INSERT INTO FICHA_VIA (FIV_ID, FIV_FIC_ID, FIV_NUMERO) VALUES (1, 1, 1)");
    EXPECT_THROW(db.execute("INSERT INTO FICHA_VIA (FIV_ID, FIV_FIC_ID) VALUES (2, 99)"), EQuilDBEngineException);
}

// One test per step, and one for the back office's accounts table.
TEST_F(ServerStoreTest, AnUpgradedDatabaseRunsOneCatalogueTestPerStepAndNothingElse)
{
    ServerConnection();
    CloseServerConnection();

    traceStatements();
    SqlConnection &db = ServerConnection();
    ASSERT_EQ(traced.size(), ServerSchemaVersion + 1) << traced.join('\n').toStdString();
    for (const QString &sql : traced)
        EXPECT_TRUE(isCatalogueTest(sql)) << sql.toStdString();

    // A second call is the same connection and runs nothing.
    traced.clear();
    EXPECT_EQ(&ServerConnection(), &db);
    EXPECT_TRUE(traced.isEmpty());
}

TEST_F(ServerStoreTest, WithoutAPathTheFirstCallFailsOnceAndNothingIsRetried)
{
    for (const QByteArray &settings : {QByteArray("// sem banco\r\n"), QByteArray()}) {
        CloseServerConnection();
        if (settings.isEmpty())
            QFile::remove(terminal.file("QuilServer.properties"));
        else
            terminal.write("QuilServer.properties", settings);
        TServerConfig::SetInstance(std::nullopt);
        EXPECT_TRUE(TServerConfig::Instance().Database.isEmpty());

        traceStatements();
        EXPECT_THROW(ServerConnection(), Exception);
        traced.clear();
        SqlConnection &db = ServerConnection(); // the stored connection, no second upgrade
        EXPECT_TRUE(traced.isEmpty());
        EXPECT_FALSE(db.isConnected());
    }
}

TEST_F(ServerStoreTest, APathChangedLaterTakesEffectAtTheNextStart)
{
    SqlConnection &db = ServerConnection();
    terminal.write("QuilServer.properties", "Server.Database=/nao/existe.fdb\r\n");
    db.disconnect();
    EXPECT_EQ(db.asInteger("SELECT COUNT(*) FROM EQUIPAMENTO"), 1);
}

TEST_F(ServerStoreTest, DatabasesThatCannotBeOpenedSayWhyInPortuguese)
{
    terminal.write("texto.fdb", QByteArray("isto não é um banco de dados\n").repeated(400));
    struct Case {
        QString path;
        QString user;
        QString password;
        const char *says;
    } cases[] = {
        {terminal.file("texto.fdb"), "SYSDBA", "x", "não é um banco de dados Firebird"},
        {terminal.file("ausente.fdb"), "SYSDBA", "x", "Não foi possível abrir o arquivo"},
        {"127.0.0.1/1:" + terminal.file("SERVER.FDB"), "SYSDBA", "x", "não responde"},
        {"", "SYSDBA", "x", "Nenhum caminho de banco de dados"},
    };
    for (const Case &c : cases) {
        SqlConnection db(std::make_unique<FirebirdBackend>(c.path, c.user, c.password));
        try {
            db.connect();
            ADD_FAILURE() << "opened " << c.path.toStdString();
        } catch (const EQuilDBEngineException &e) {
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.says))) << e.message().toStdString();
        }
        EXPECT_FALSE(QFile::exists(terminal.file("ausente.fdb")));
    }
    EXPECT_THROW(CreateServerDatabase(databasePath(), {}), EQuilDBEngineException); // refuses an existing file
}

} // namespace
} // namespace quil::test
