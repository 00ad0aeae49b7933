#include "tools/server_admin.h"

#include "base/record_set.h"
#include "base/sql_connection.h"
#include "server/firebird_backend.h"
#include "server/server_config.h"
#include "server/server_database.h"
#include "tools/demo_catalogue.h"

#include <QStringList>

namespace quil {

namespace {

const char *const BaseTables[] = {
    "CREATE TABLE EQUIPAMENTO (EQP_ID INTEGER NOT NULL PRIMARY KEY, EQP_NOME VARCHAR(100) NOT NULL,"
    " EQP_DESCRICAO VARCHAR(100), EQP_CORTESIA SMALLINT DEFAULT 0, EQP_SERIAL VARCHAR(32), EQP_APIKEY VARCHAR(32),"
    " EQP_EXCLUIDO SMALLINT DEFAULT 0, EQP_CAIXA_SITUACAO VARCHAR(15) NOT NULL)",
    "CREATE UNIQUE INDEX IDX_EQP_APIKEY ON EQUIPAMENTO (EQP_APIKEY)",
    "CREATE TABLE CATEGORIA (CAT_ID INTEGER NOT NULL PRIMARY KEY, CAT_DESCRICAO VARCHAR(100) NOT NULL)",
    "CREATE TABLE ORGANIZADOR (ORG_ID INTEGER NOT NULL PRIMARY KEY, ORG_NOME VARCHAR(100) NOT NULL,"
    " ORG_CPFCNPJ VARCHAR(18), ORG_RESPONSAVEL VARCHAR(100), ORG_EMAIL VARCHAR(100), ORG_FONE VARCHAR(20),"
    " ORG_CABECALHO VARCHAR(50))",
    // Category and organiser are plain numbers: the site's software may name one it has not sent yet.
    "CREATE TABLE EVENTO (EVE_ID INTEGER NOT NULL PRIMARY KEY, EVE_CAT_ID INTEGER, EVE_ORG_ID INTEGER,"
    " EVE_NOME VARCHAR(200) NOT NULL, EVE_DESCRICAO BLOB SUB_TYPE TEXT, EVE_DT_INICIO DATE, EVE_HR_INICIO TIME,"
    " EVE_DT_FIM DATE, EVE_HR_FIM TIME, EVE_LOCAL VARCHAR(100), EVE_CEP VARCHAR(15), EVE_ENDERECO VARCHAR(200),"
    " EVE_BAIRRO VARCHAR(100), EVE_COMPLEMENTO VARCHAR(100), EVE_CIDADE VARCHAR(100), EVE_ENDNRO VARCHAR(20),"
    " EVE_UF CHAR(2), EVE_SITUACAO VARCHAR(15), EVE_EXCLUIDO SMALLINT DEFAULT 0 NOT NULL)",
    "CREATE TABLE FICHA (FIC_ID INTEGER NOT NULL PRIMARY KEY, FIC_EVE_ID INTEGER NOT NULL, FIC_NUMERO INTEGER NOT NULL,"
    " FIC_DESCRICAO VARCHAR(100) NOT NULL, FIC_VALOR NUMERIC(18,2) NOT NULL, FIC_IMG BLOB SUB_TYPE 0,"
    " FIC_EXCLUIDO SMALLINT DEFAULT 0 NOT NULL)",
    "CREATE TABLE EQUIPAMENTO_CAIXA (EQC_ID INTEGER NOT NULL PRIMARY KEY,"
    " EQC_EQP_ID INTEGER NOT NULL REFERENCES EQUIPAMENTO (EQP_ID),"
    " EQC_EVE_ID INTEGER NOT NULL REFERENCES EVENTO (EVE_ID), EQC_DTHR_ABERTURA TIMESTAMP NOT NULL,"
    " EQC_DTHR_FECHAMENTO TIMESTAMP, EQC_ONLINE SMALLINT DEFAULT 0 NOT NULL)",
    "CREATE TABLE FICHA_VENDA (FVE_ID INTEGER NOT NULL PRIMARY KEY,"
    " FVE_FIC_ID INTEGER NOT NULL REFERENCES FICHA (FIC_ID), FVE_VALOR NUMERIC(18,2) NOT NULL,"
    " FVE_DTHR TIMESTAMP NOT NULL, FVE_EAN VARCHAR(128) NOT NULL, FVE_ONLINE SMALLINT DEFAULT 0 NOT NULL,"
    " FVE_IMPRESSA SMALLINT DEFAULT 0, FVE_EQP_ID INTEGER NOT NULL REFERENCES EQUIPAMENTO (EQP_ID),"
    " FVE_EQC_ID INTEGER NOT NULL REFERENCES EQUIPAMENTO_CAIXA (EQC_ID))",
    "CREATE INDEX IDX_FVE_EAN ON FICHA_VENDA (FVE_EAN)",
    "CREATE TABLE INGRESSO (ING_ID INTEGER NOT NULL PRIMARY KEY, ING_DESCRICAO VARCHAR(100))",
    "CREATE TABLE PONTO_VENDA (POV_ID INTEGER NOT NULL PRIMARY KEY, POV_NOME VARCHAR(100))",
    "CREATE SEQUENCE SEQ_EQC_ID",
    "CREATE SEQUENCE SEQ_FVE_ID",
};

// The demo catalogue needs what the terminal's upgrade adds (the organiser's logo, the
// vias): the upgrade runs first, through the server connection of the process, as the
// terminal's first synchronisation would run it.
void addDemo(const QString &database, const QString &user, const QString &password)
{
    TServerConfig config;
    config.Database = database;
    config.User = user;
    config.Password = password;
    CloseServerConnection();
    TServerConfig::SetInstance(config);
    try {
        SqlConnection &server = ServerConnection();
        Transaction tx(server);
        demo::FillServerCatalogue(server);
        tx.commit();
    } catch (...) {
        CloseServerConnection();
        TServerConfig::SetInstance(std::nullopt);
        throw;
    }
    CloseServerConnection();
    TServerConfig::SetInstance(std::nullopt);
}

} // namespace

ServerCheck CheckServerStore(const QString &settingsPath, const QString &apiKey)
{
    const TServerConfig config = TServerConfig::Load(settingsPath);
    if (config.Database.trimmed().isEmpty())
        return {false, QStringLiteral("caminho do banco não configurado (Server.Database em QuilServer.properties)")};
    try {
        SqlConnection db(std::make_unique<FirebirdBackend>(config.Database, config.User, config.Password));
        db.connect();
        const auto tableExists = [&](const char *table) {
            return !db.asText(QStringLiteral("SELECT RDB$RELATION_NAME FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = ?"),
                              {table})
                        .isEmpty();
        };
        QStringList missing;
        if (db.asText(QStringLiteral("SELECT RDB$FIELD_NAME FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = ?"
                                     " AND RDB$FIELD_NAME = ?"),
                      {"ORGANIZADOR", "ORG_LOGO_CABECALHO"})
                .isEmpty())
            missing << QStringLiteral("ORGANIZADOR.ORG_LOGO_CABECALHO");
        for (const char *table : {"CAIXA", "INGRESSO_REIMPRESSAO", "FICHA_REIMPRESSAO", "FICHA_VIA"}) {
            if (!tableExists(table))
                missing << QString::fromLatin1(table);
        }
        QString detail = config.Database + (missing.isEmpty() ? QStringLiteral(" abre; esquema atualizado")
                                                              : QStringLiteral(" abre; a primeira sincronização acrescenta ")
                                                                    + missing.join(QStringLiteral(", ")));
        if (apiKey.isEmpty())
            return {false, detail + QStringLiteral("; chave do equipamento não configurada (Ticket.ApiKey)")};
        RowIterator rows = db.asIterator(
            QStringLiteral("SELECT EQP_ID, EQP_NOME, EQP_EXCLUIDO FROM EQUIPAMENTO WHERE EQP_APIKEY = ?"), {apiKey});
        if (!rows.hasNext())
            return {false, detail + QStringLiteral("; o servidor não conhece a chave do equipamento")};
        const QString equipamento = QStringLiteral("equipamento %1, \"%2\"")
                                        .arg(rows.field("EQP_ID").asLargeInt())
                                        .arg(rows.field("EQP_NOME").asString());
        if (rows.field("EQP_EXCLUIDO").asInteger() == 1)
            return {false, detail + QStringLiteral("; o ") + equipamento + QStringLiteral(" foi retirado no servidor")};
        return {true, detail + QStringLiteral("; ") + equipamento};
    } catch (const std::exception &e) {
        return {false, config.Database + QStringLiteral(": ") + messageOf(e)};
    }
}

void CreateServerBaseTables(SqlConnection &connection)
{
    for (const char *statement : BaseTables)
        connection.execute(QString::fromLatin1(statement));
}

void InitServerDatabase(const QString &database, const ServerInitOptions &options)
{
    const TServerConfig defaults;
    const QString user = options.user.isEmpty() ? defaults.User : options.user;
    const QString password = options.user.isEmpty() ? defaults.Password : options.password;
    FirebirdBackend::createDatabase(database, user, password, options.forcedWrites);
    SqlConnection db(std::make_unique<FirebirdBackend>(database, user, password));
    CreateServerBaseTables(db);
    Transaction tx(db);
    if (!options.equipmentKey.isEmpty()) {
        db.execute(QStringLiteral("INSERT INTO EQUIPAMENTO (EQP_ID, EQP_NOME, EQP_DESCRICAO, EQP_CORTESIA, EQP_APIKEY,"
                                  " EQP_EXCLUIDO, EQP_CAIXA_SITUACAO) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                   {1, options.equipmentName.isEmpty() ? QStringLiteral("Caixa 1") : options.equipmentName,
                    QStringLiteral("Terminal de fichas"), 0, options.equipmentKey, 0, QStringLiteral("Fechado")});
    }
    tx.commit();
    db.disconnect();
    if (options.demo)
        addDemo(database, user, password);
}

} // namespace quil
