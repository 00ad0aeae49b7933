#include "server/server_schema.h"

#include "base/sql_connection.h"
#include "server/firebird_backend.h"
#include "server/server_config.h"

#include "base/log.h"

#include <QRandomGenerator>
#include <QThread>

#include <array>
#include <memory>

namespace quil {

namespace {

// How often a terminal tries an upgrade statement that failed before it gives up.
constexpr int UpgradeAttempts = 8;

// What the site's other software creates.
const char *const BaseStatements[] = {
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

// One upgrade step: what it adds (a table, a column of a table, or an index with those
// leading columns), which is also its test, then its statements in order.
struct UpgradeStep {
    int version;
    const char *table;
    const char *column;        // nullptr: the step adds the table (or the index)
    std::array<const char *, 5> statements;
    const char *indexColumns = nullptr; // "A,B": an index whose first columns are A then B
};

// Every step, oldest first; a step whose table or column exists is skipped.
constexpr UpgradeStep UpgradeSteps[] = {
    {1,
     "ORGANIZADOR",
     "ORG_LOGO_CABECALHO",
     {"ALTER TABLE ORGANIZADOR ADD ORG_LOGO_CABECALHO BLOB SUB_TYPE 0 SEGMENT SIZE 80"}},
    {2,
     "CAIXA",
     nullptr,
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
    {3,
     "INGRESSO_REIMPRESSAO",
     nullptr,
     {"CREATE TABLE INGRESSO_REIMPRESSAO (     IRE_ID         INTEGER NOT NULL,     IRE_ING_ID     INTEGER NOT NULL,"
      "     IRE_POV_ID     INTEGER NOT NULL,     IRE_ONLINE     SMALLINT NOT NULL,     IRE_DATA_HORA  TIMESTAMP NOT "
      "NULL ); ",
      "ALTER TABLE INGRESSO_REIMPRESSAO ADD CONSTRAINT PK_INGRESSO_REIMPRESSAO PRIMARY KEY (IRE_ID);",
      "ALTER TABLE INGRESSO_REIMPRESSAO ADD CONSTRAINT FK_IRE_ING FOREIGN KEY (IRE_ING_ID) REFERENCES INGRESSO "
      "(ING_ID) ON DELETE CASCADE ON UPDATE CASCADE;",
      "ALTER TABLE INGRESSO_REIMPRESSAO ADD CONSTRAINT FK_IRE_POV FOREIGN KEY (IRE_POV_ID) REFERENCES PONTO_VENDA "
      "(POV_ID) ON DELETE CASCADE ON UPDATE CASCADE;",
      "CREATE SEQUENCE SEQ_IRE_ID;"}},
    {4,
     "FICHA_REIMPRESSAO",
     nullptr,
     {"CREATE TABLE FICHA_REIMPRESSAO (     FRE_ID         INTEGER NOT NULL,     FRE_FIC_ID     INTEGER NOT NULL,"
      "     FRE_EQP_ID     INTEGER NOT NULL,     FRE_ONLINE     SMALLINT NOT NULL,     FRE_DATA_HORA  TIMESTAMP NOT "
      "NULL ); ",
      "ALTER TABLE FICHA_REIMPRESSAO ADD CONSTRAINT PK_FICHA_REIMPRESSAO PRIMARY KEY (FRE_ID);",
      "ALTER TABLE FICHA_REIMPRESSAO ADD CONSTRAINT FK_FRE_EQP FOREIGN KEY (FRE_EQP_ID) REFERENCES EQUIPAMENTO "
      "(EQP_ID) ON DELETE CASCADE ON UPDATE CASCADE;",
      "ALTER TABLE FICHA_REIMPRESSAO ADD CONSTRAINT FK_FRE_FIC FOREIGN KEY (FRE_FIC_ID) REFERENCES FICHA (FIC_ID) ON "
      "DELETE CASCADE ON UPDATE CASCADE;",
      "CREATE SEQUENCE SEQ_FRE_ID;"}},
    // The sequence of the vias comes before their table.
    {5,
     "FICHA_VIA",
     nullptr,
     {"CREATE SEQUENCE SEQ_FIV_ID;",
      "CREATE TABLE FICHA_VIA (     FIV_ID INTEGER NOT NULL,     FIV_FIC_ID INTEGER NOT NULL,     FIV_NUMERO INTEGER,"
      "     FIV_DESCRICAO VARCHAR(100),     FIV_VALOR NUMERIC(15, 2) ); ",
      "ALTER TABLE FICHA_VIA ADD CONSTRAINT PK_FICHA_VIA PRIMARY KEY (FIV_ID);",
      "ALTER TABLE FICHA_VIA ADD CONSTRAINT FK_FIV_FIC_ID FOREIGN KEY (FIV_FIC_ID) REFERENCES FICHA(FIC_ID) ON DELETE "
      "CASCADE ON UPDATE CASCADE;"}},
    // Each uploaded sale is looked up by its barcode and equipment: without an index that
    // starts with them the look-up reads the equipment's every sale. A site's own index of
    // any name counts.
    {6,
     "FICHA_VENDA",
     nullptr,
     {"CREATE INDEX IDX_FVE_EAN_EQP ON FICHA_VENDA (FVE_EAN, FVE_EQP_ID)"},
     "FVE_EAN,FVE_EQP_ID"},
    // The float and withdrawals of the delivered registers. The sequence comes before the
    // table; the time may be empty, as in a terminal's items older than their time column.
    {7,
     "EQUIPAMENTO_CAIXA_ITEM",
     nullptr,
     {"CREATE SEQUENCE SEQ_ECI_ID;",
      "CREATE TABLE EQUIPAMENTO_CAIXA_ITEM (     ECI_ID INTEGER NOT NULL,     ECI_EQC_ID INTEGER NOT NULL,"
      "     ECI_TIPO INTEGER NOT NULL,     ECI_DATAHORA TIMESTAMP,     ECI_VALOR NUMERIC(15, 2) NOT NULL,"
      "     ECI_DESCRICAO VARCHAR(20) NOT NULL ); ",
      "ALTER TABLE EQUIPAMENTO_CAIXA_ITEM ADD CONSTRAINT PK_EQUIPAMENTO_CAIXA_ITEM PRIMARY KEY (ECI_ID);",
      "ALTER TABLE EQUIPAMENTO_CAIXA_ITEM ADD CONSTRAINT FK_ECI_EQC FOREIGN KEY (ECI_EQC_ID) REFERENCES "
      "EQUIPAMENTO_CAIXA (EQC_ID) ON DELETE CASCADE ON UPDATE CASCADE;"}},
};

constexpr bool numberedInOrder()
{
    int version = 0;
    for (const UpgradeStep &step : UpgradeSteps) {
        if (step.version != ++version)
            return false;
    }
    return version == ServerSchemaVersion;
}
static_assert(numberedInOrder(), "the upgrade steps are 1 to ServerSchemaVersion, in order");

bool present(SqlConnection &db, const UpgradeStep &step)
{
    const QString table = QString::fromLatin1(step.table);
    if (step.indexColumns)
        return ServerIndexExists(db, table, QString::fromLatin1(step.indexColumns).split(QLatin1Char(',')));
    return step.column ? ServerColumnExists(db, table, QString::fromLatin1(step.column)) : ServerTableExists(db, table);
}

QString describe(const UpgradeStep &step)
{
    if (step.indexColumns)
        return QStringLiteral("%1 (%2)").arg(QString::fromLatin1(step.table),
                                            QString::fromLatin1(step.indexColumns).replace(u',', QStringLiteral(", ")));
    return QString::fromLatin1(step.table) + (step.column ? QLatin1Char('.') + QString::fromLatin1(step.column) : QString());
}

// The steps whose object is missing, tested in one transaction: a commit of each test would
// cost a site's server a disk write.
std::vector<const UpgradeStep *> missingSteps(SqlConnection &db)
{
    std::vector<const UpgradeStep *> missing;
    Transaction tx(db);
    for (const UpgradeStep &step : UpgradeSteps) {
        if (!present(db, step))
            missing.push_back(&step);
    }
    tx.commit();
    return missing;
}

// Runs a step's statements, each committed on its own. Several terminals may upgrade one
// database at their first synchronisation at once: a statement that fails is tried again
// after a pause, and a step whose object another terminal made meanwhile is done.
void runStep(SqlConnection &db, const UpgradeStep &step)
{
    size_t next = 0;
    for (int attempt = 1;; ++attempt) {
        try {
            for (; next < step.statements.size() && step.statements[next]; ++next)
                db.execute(QString::fromLatin1(step.statements[next]));
            return;
        } catch (const std::exception &e) {
            if (attempt == UpgradeAttempts)
                throw;
            Log::warn(QStringLiteral("UpgradeServerSchema: ") + messageOf(e) + QStringLiteral("; nova tentativa"));
            // Staggered, so that the terminals that met here do not meet again.
            QThread::msleep(50 * attempt + QRandomGenerator::global()->bounded(100));
            if (next == 0 && present(db, step))
                return;
        }
    }
}

// The back office's accounts, made as the steps are; no terminal needs them, so
// MissingServerUpgrades leaves them out. A password is kept as its scrypt hash; failures
// and the lock-out's end count per account.
constexpr UpgradeStep BackOfficeStep{
    0,
    "USUARIO_WEB",
    nullptr,
    {"CREATE SEQUENCE SEQ_USW_ID",
     "CREATE TABLE USUARIO_WEB (USW_ID INTEGER NOT NULL PRIMARY KEY, USW_NOME VARCHAR(60) NOT NULL,"
     " USW_SENHA VARCHAR(200) NOT NULL, USW_FALHAS INTEGER DEFAULT 0 NOT NULL, USW_BLOQUEADO_ATE TIMESTAMP)",
     "CREATE UNIQUE INDEX IDX_USW_NOME ON USUARIO_WEB (USW_NOME)"}};

} // namespace

void CreateServerBaseTables(SqlConnection &db)
{
    for (const char *statement : BaseStatements)
        db.execute(QString::fromLatin1(statement));
}

void UpgradeServerSchema(SqlConnection &db)
{
    for (const UpgradeStep *step : missingSteps(db))
        runStep(db, *step);
    UpgradeBackOfficeSchema(db);
}

void UpgradeBackOfficeSchema(SqlConnection &db)
{
    if (!present(db, BackOfficeStep))
        runStep(db, BackOfficeStep);
}

QStringList MissingServerUpgrades(SqlConnection &db)
{
    QStringList missing;
    for (const UpgradeStep *step : missingSteps(db))
        missing << describe(*step);
    return missing;
}

QString ServerDatabaseOptions::loginUser() const
{
    return user.isEmpty() ? TServerConfig().User : user;
}

QString ServerDatabaseOptions::loginPassword() const
{
    return user.isEmpty() ? TServerConfig().Password : password;
}

void CreateServerDatabase(const QString &database, const ServerDatabaseOptions &options)
{
    const QString user = options.loginUser();
    const QString password = options.loginPassword();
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
}

bool ServerTableExists(SqlConnection &db, const QString &table)
{
    return !db.asText(QStringLiteral("SELECT RDB$RELATION_NAME FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = ?"), {table})
                .isEmpty();
}

bool ServerIndexExists(SqlConnection &db, const QString &table, const QStringList &columns)
{
    // Active plain indexes of the table whose first segments are those columns, in any order
    // (a look-up of all of them by equality uses either).
    QString sql = QStringLiteral("SELECT COUNT(*) FROM RDB$INDICES I WHERE I.RDB$RELATION_NAME = ?"
                                 " AND COALESCE(I.RDB$INDEX_INACTIVE, 0) = 0 AND I.RDB$EXPRESSION_BLR IS NULL");
    SqlParams params{table};
    for (const QString &column : columns) {
        sql += QStringLiteral(" AND EXISTS (SELECT 1 FROM RDB$INDEX_SEGMENTS S WHERE S.RDB$INDEX_NAME = I.RDB$INDEX_NAME"
                              " AND S.RDB$FIELD_NAME = ? AND S.RDB$FIELD_POSITION < %1)")
                   .arg(columns.size());
        params.push_back(column);
    }
    return db.asInteger(sql, params) > 0;
}

bool ServerColumnExists(SqlConnection &db, const QString &table, const QString &column)
{
    return !db.asText(QStringLiteral("SELECT RDB$RELATION_FIELDS.RDB$FIELD_NAME FROM RDB$RELATION_FIELDS"
                                     " WHERE RDB$RELATION_FIELDS.RDB$RELATION_NAME = ?"
                                     " AND RDB$RELATION_FIELDS.RDB$FIELD_NAME = ?"),
                        {table, column})
                .isEmpty();
}

} // namespace quil
