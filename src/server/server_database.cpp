#include "server/server_database.h"

#include "base/call_log.h"
#include "server/firebird_backend.h"
#include "server/server_config.h"

#include <memory>

namespace quil {

namespace {

struct ServerStore {
    std::unique_ptr<TServerDatabase> database;
    std::function<void(const QString &)> trace;
};

ServerStore &serverStore()
{
    static ServerStore store;
    return store;
}

// One upgrade step: its test, then its statements in order.
struct UpgradeStep {
    std::function<bool()> present;
    std::vector<const char *> statements;
};

} // namespace

void TServerDatabase::Configures()
{
    callLogged(*this, "Configures", {}, [&] {
        try {
            const TServerConfig &config = TServerConfig::Instance();
            connection().disconnect();
            connection().setBackend(std::make_unique<FirebirdBackend>(config.Database, config.User, config.Password));
        } catch (const std::exception &e) {
            throw EServerDatabaseException(messageOf(e));
        }
    });
}

SqlConnection &ServerConnection()
{
    ServerStore &store = serverStore();
    if (store.database)
        return store.database->connection();
    store.database = std::make_unique<TServerDatabase>();
    SqlConnection &connection = store.database->connection();
    if (store.trace)
        connection.setStatementTrace(store.trace);
    if (!TServerConfig::Instance().Database.isEmpty())
        store.database->Configures();
    UpgradeServerSchema();
    return connection;
}

void CloseServerConnection()
{
    serverStore().database.reset();
}

void SetServerStatementTrace(std::function<void(const QString &sql)> trace)
{
    serverStore().trace = std::move(trace);
}

bool ServerTableExists(const QString &table)
{
    return !ServerConnection()
                .asText(QStringLiteral("SELECT RDB$RELATION_NAME FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = ?"), {table})
                .isEmpty();
}

bool ServerColumnExists(const QString &table, const QString &column)
{
    return !ServerConnection()
                .asText(QStringLiteral("SELECT RDB$RELATION_FIELDS.RDB$FIELD_NAME FROM RDB$RELATION_FIELDS"
                                       " WHERE RDB$RELATION_FIELDS.RDB$RELATION_NAME = ?"
                                       " AND RDB$RELATION_FIELDS.RDB$FIELD_NAME = ?"),
                        {table, column})
                .isEmpty();
}

void UpgradeServerSchema()
{
    const auto table = [](const char *name) { return [name] { return ServerTableExists(QString::fromLatin1(name)); }; };
    const UpgradeStep steps[] = {
        {[] { return ServerColumnExists(QStringLiteral("ORGANIZADOR"), QStringLiteral("ORG_LOGO_CABECALHO")); },
         {"ALTER TABLE ORGANIZADOR ADD ORG_LOGO_CABECALHO BLOB SUB_TYPE 0 SEGMENT SIZE 80"}},
        {table("CAIXA"),
         {"CREATE TABLE CAIXA (     CAX_ID         INTEGER NOT NULL,     CAX_POV_ID     INTEGER NOT NULL,      "
          "CAX_EVE_ID     INTEGER NOT NULL,      CAX_DTHR       TIMESTAMP NOT NULL,     CAX_TIPO       INTEGER NOT NULL,"
          "     CAX_VALOR      NUMERIC(15,2) NOT NULL,      CAX_HISTORICO  VARCHAR(100),      CAX_ONLINE     SMALLINT "
          "NOT NULL  );",
          "ALTER TABLE CAIXA ADD CONSTRAINT PK_CAIXA PRIMARY KEY (CAX_ID);",
          "ALTER TABLE CAIXA ADD CONSTRAINT FK_CAX_EVE_ID FOREIGN KEY (CAX_EVE_ID) REFERENCES EVENTO (EVE_ID) ON DELETE "
          "CASCADE ON UPDATE CASCADE;",
          "ALTER TABLE CAIXA ADD CONSTRAINT FK_CAX_POV_ID FOREIGN KEY (CAX_POV_ID) REFERENCES PONTO_VENDA (POV_ID) ON "
          "UPDATE CASCADE;",
          "CREATE SEQUENCE SEQ_CAX_ID;"}},
        {table("INGRESSO_REIMPRESSAO"),
         {"CREATE TABLE INGRESSO_REIMPRESSAO (     IRE_ID         INTEGER NOT NULL,     IRE_ING_ID     INTEGER NOT NULL,"
          "     IRE_POV_ID     INTEGER NOT NULL,     IRE_ONLINE     SMALLINT NOT NULL,     IRE_DATA_HORA  TIMESTAMP NOT "
          "NULL ); ",
          "ALTER TABLE INGRESSO_REIMPRESSAO ADD CONSTRAINT PK_INGRESSO_REIMPRESSAO PRIMARY KEY (IRE_ID);",
          "ALTER TABLE INGRESSO_REIMPRESSAO ADD CONSTRAINT FK_IRE_ING FOREIGN KEY (IRE_ING_ID) REFERENCES INGRESSO "
          "(ING_ID) ON DELETE CASCADE ON UPDATE CASCADE;",
          "ALTER TABLE INGRESSO_REIMPRESSAO ADD CONSTRAINT FK_IRE_POV FOREIGN KEY (IRE_POV_ID) REFERENCES PONTO_VENDA "
          "(POV_ID) ON DELETE CASCADE ON UPDATE CASCADE;",
          "CREATE SEQUENCE SEQ_IRE_ID;"}},
        {table("FICHA_REIMPRESSAO"),
         {"CREATE TABLE FICHA_REIMPRESSAO (     FRE_ID         INTEGER NOT NULL,     FRE_FIC_ID     INTEGER NOT NULL,"
          "     FRE_EQP_ID     INTEGER NOT NULL,     FRE_ONLINE     SMALLINT NOT NULL,     FRE_DATA_HORA  TIMESTAMP NOT "
          "NULL ); ",
          "ALTER TABLE FICHA_REIMPRESSAO ADD CONSTRAINT PK_FICHA_REIMPRESSAO PRIMARY KEY (FRE_ID);",
          "ALTER TABLE FICHA_REIMPRESSAO ADD CONSTRAINT FK_FRE_EQP FOREIGN KEY (FRE_EQP_ID) REFERENCES EQUIPAMENTO "
          "(EQP_ID) ON DELETE CASCADE ON UPDATE CASCADE;",
          "ALTER TABLE FICHA_REIMPRESSAO ADD CONSTRAINT FK_FRE_FIC FOREIGN KEY (FRE_FIC_ID) REFERENCES FICHA (FIC_ID) ON "
          "DELETE CASCADE ON UPDATE CASCADE;",
          "CREATE SEQUENCE SEQ_FRE_ID;"}},
        {table("FICHA_VIA"),
         {"CREATE SEQUENCE SEQ_FIV_ID;",
          "CREATE TABLE FICHA_VIA (     FIV_ID INTEGER NOT NULL,     FIV_FIC_ID INTEGER NOT NULL,     FIV_NUMERO INTEGER,"
          "     FIV_DESCRICAO VARCHAR(100),     FIV_VALOR NUMERIC(15, 2) ); ",
          "ALTER TABLE FICHA_VIA ADD CONSTRAINT PK_FICHA_VIA PRIMARY KEY (FIV_ID);",
          "ALTER TABLE FICHA_VIA ADD CONSTRAINT FK_FIV_FIC_ID FOREIGN KEY (FIV_FIC_ID) REFERENCES FICHA(FIC_ID) ON DELETE "
          "CASCADE ON UPDATE CASCADE;"}},
    };
    SqlConnection &connection = ServerConnection();
    for (const UpgradeStep &step : steps) {
        if (step.present())
            continue;
        for (const char *statement : step.statements)
            connection.execute(QString::fromLatin1(statement));
    }
}

} // namespace quil
