#include "base/app_paths.h"
#include "base/record_set.h"
#include "base/sql_connection.h"
#include "server/firebird_backend.h"
#include "server/server_config.h"
#include "shell/properties_file.h"
#include "support/file_modes.h"
#include "support/temp_terminal.h"
#include "shell/single_instance.h"
#include "ticket/store/sqlite_backend.h"
#include "ticket/store/ticket_database.h"
#include "tools/ticket_admin.h"

#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace quil {
namespace {

class TicketAdminTest : public ::testing::Test {
protected:
    void TearDown() override { CloseTicketConnection(); }

    int run(const QStringList &args)
    {
        out.clear();
        err.clear();
        QTextStream o(&out);
        QTextStream e(&err);
        return RunTicketAdmin(QStringList{QStringLiteral("quil-ticket-admin")} + args, o, e);
    }

    // Columns of a table: name, NOT NULL, part of the primary key.
    static QStringList columns(const QString &table)
    {
        QStringList list;
        RowIterator rows = TicketConnection().asIterator(QStringLiteral("PRAGMA table_info('%1')").arg(table));
        while (rows.hasNext()) {
            list << rows.field(QStringLiteral("name")).asString()
                    + (rows.field(QStringLiteral("notnull")).asInteger() ? QStringLiteral(" NN") : QString())
                    + (rows.field(QStringLiteral("pk")).asInteger() ? QStringLiteral(" PK") : QString());
        }
        return list;
    }

    // The folder's Ticket.DatabaseKey.
    static QString databaseKeyOf(const QString &folder)
    {
        return PropertiesFile::load(QDir(folder).filePath(QStringLiteral("QuilTicket.properties")))
            .value(QStringLiteral("Ticket.DatabaseKey"));
    }

    test::TempTerminal terminal;
    // Where the demo keeps its update keys: outside every terminal folder of the test.
    QTemporaryDir demoKeys;
    QString out;
    QString err;
};

TEST_F(TicketAdminTest, InitPreparesAFolderTheTerminalOpensAndUpgrades)
{
    const QString folder = terminal.file(QStringLiteral("caixa1"));
    ASSERT_EQ(run({QStringLiteral("init"), folder, QStringLiteral("--printer"), QStringLiteral("Bematech MP-4200"),
                   QStringLiteral("--apikey"), QStringLiteral("ABC123")}),
              0)
        << err.toStdString();
    const QString settings = QString::fromUtf8(terminal.read(QStringLiteral("caixa1/QuilTicket.properties")));
    EXPECT_TRUE(settings.contains(QStringLiteral("Ticket.Printer=Bematech MP-4200")));
    EXPECT_TRUE(settings.contains(QStringLiteral("Ticket.ApiKey=ABC123")));
    {
        // Complete without a first start of the terminal.
        SqlConnection db(std::make_unique<SqliteBackend>(QDir(folder).filePath(QStringLiteral("QuilTicket.db")),
                                                         databaseKeyOf(folder), SqliteBackend::Mode::ReadOnly));
        EXPECT_EQ(MissingTicketUpgrades(db), QStringList());
    }

    AppPaths::setDir(folder);
    EXPECT_EQ(columns(QStringLiteral("FICHA_VENDA")),
              (QStringList{"FVE_ID NN PK", "FVE_FIC_ID NN", "FVE_VALOR NN", "FVE_DTHR NN", "FVE_EAN NN", "FVE_ONLINE NN",
                           "FVE_IMPRESSA", "FVE_EQP_ID NN", "FVE_EQC_ID NN"}));
    EXPECT_EQ(columns(QStringLiteral("EQUIPAMENTO")),
              (QStringList{"EQP_ID NN PK", "EQP_NOME NN", "EQP_DESCRICAO", "EQP_CORTESIA", "EQP_SERIAL", "EQP_APIKEY",
                           "EQP_EXCLUIDO", "EQP_CAIXA_SITUACAO NN"}));
    EXPECT_EQ(columns(QStringLiteral("EQUIPAMENTO_CAIXA")),
              (QStringList{"EQC_ID NN PK", "EQC_EQP_ID NN", "EQC_EVE_ID NN", "EQC_DTHR_ABERTURA NN", "EQC_DTHR_FECHAMENTO",
                           "EQC_ONLINE NN"}));
    EXPECT_EQ(columns(QStringLiteral("FICHA")),
              (QStringList{"FIC_ID NN PK", "FIC_EVE_ID NN", "FIC_NUMERO NN", "FIC_DESCRICAO NN", "FIC_VALOR NN", "FIC_IMG",
                           "FIC_EXCLUIDO NN"}));
    EXPECT_EQ(columns(QStringLiteral("CATEGORIA")), (QStringList{"CAT_ID NN PK", "CAT_DESCRICAO NN"}));
    EXPECT_EQ(columns(QStringLiteral("ORGANIZADOR")).size(), 8);
    const QStringList evento = columns(QStringLiteral("EVENTO"));
    EXPECT_EQ(evento.size(), 20); // with the logo column of the upgrade
    EXPECT_EQ(evento.filter(QStringLiteral(" NN")),
              (QStringList{"EVE_ID NN PK", "EVE_NOME NN", "EVE_LOCAL NN", "EVE_SITUACAO NN", "EVE_EXCLUIDO NN"}));
    EXPECT_TRUE(TicketTableExists(QStringLiteral("FICHA_VIA")));
}

TEST_F(TicketAdminTest, KeepsExistingSettingsAndUsesTheirKey)
{
    const QByteArray settings("Ticket.Printer=Antiga\r\nTicket.DatabaseKey=ChaveDoSite-42\r\n");
    terminal.write(QStringLiteral("QuilTicket.properties"), settings);
    ASSERT_EQ(run({QStringLiteral("init"), terminal.dir(), QStringLiteral("--printer"), QStringLiteral("Nova")}), 0)
        << err.toStdString();
    EXPECT_EQ(terminal.read(QStringLiteral("QuilTicket.properties")), settings);
    EXPECT_NO_THROW(TicketConnection());
    CloseTicketConnection();

    terminal.write(QStringLiteral("QuilTicket.properties"), "Ticket.Printer=Antiga\r\n");
    EXPECT_THROW(TicketConnection(), ETicketDatabaseException); // encrypted with the site's key
}

// A folder prepared before gets the equipment key a technician gives later; the rest of
// its settings stays.
TEST_F(TicketAdminTest, InitWritesAGivenEquipmentKeyIntoExistingSettings)
{
    terminal.write(QStringLiteral("QuilTicket.properties"),
                   "Ticket.Printer=Antiga\r\nTicket.Conexao=Servidor\r\nTicket.DatabaseKey=ChaveDoSite-42\r\n");
    ASSERT_EQ(run({QStringLiteral("init"), terminal.dir(), QStringLiteral("--apikey"), QStringLiteral("KEY-7")}), 0)
        << err.toStdString();
    const PropertiesFile settings = PropertiesFile::load(terminal.file(QStringLiteral("QuilTicket.properties")));
    EXPECT_EQ(settings.value(QStringLiteral("Ticket.ApiKey")), QStringLiteral("KEY-7"));
    EXPECT_EQ(settings.value(QStringLiteral("Ticket.Printer")), QStringLiteral("Antiga"));
    EXPECT_EQ(settings.value(QStringLiteral("Ticket.Conexao")), QStringLiteral("Servidor"));
    EXPECT_EQ(settings.value(QStringLiteral("Ticket.DatabaseKey")), QStringLiteral("ChaveDoSite-42"));
}

// Every installation gets a database key of its own, written only to its settings, and the
// settings and the store (with its log files) are for their owner only, under the usual umask.
TEST_F(TicketAdminTest, InitGivesEachInstallationItsOwnKeyAndKeepsItFromOtherUsers)
{
    const test::UsualUmask umask;
    QStringList keys;
    for (const char *name : {"caixa1", "caixa2"}) {
        const QString folder = terminal.file(QLatin1String(name));
        ASSERT_EQ(run({QStringLiteral("init"), folder}), 0) << err.toStdString();
        const QString key = databaseKeyOf(folder);
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(key).hasMatch()) << name;
        EXPECT_FALSE(IsBuiltInDatabaseKey(key));
        EXPECT_FALSE(out.contains(key) || err.contains(key));
        keys << key;

        // The terminal opens it with that key; a sale's writes bring the log files.
        AppPaths::setDir(folder);
        TicketConnection().execute(QStringLiteral("INSERT INTO CATEGORIA (CAT_ID, CAT_DESCRICAO) VALUES (1, 'Bebidas')"));
        for (const char *file : {"QuilTicket.properties", "QuilTicket.db", "QuilTicket.db-wal", "QuilTicket.db-shm"})
            EXPECT_EQ(test::modeOf(QDir(folder).filePath(QLatin1String(file))), 0600) << name << " " << file;
        CloseTicketConnection();
        AppPaths::setDir(terminal.dir());
    }
    EXPECT_NE(keys.at(0), keys.at(1));

    // A key the site gives.
    const QString given = terminal.file(QStringLiteral("caixa3"));
    ASSERT_EQ(run({QStringLiteral("init"), given, QStringLiteral("--key"), QStringLiteral("Chave-Do-Site-2026")}), 0)
        << err.toStdString();
    EXPECT_EQ(databaseKeyOf(given), QStringLiteral("Chave-Do-Site-2026"));
    EXPECT_NO_THROW(SqlConnection(std::make_unique<SqliteBackend>(QDir(given).filePath(QStringLiteral("QuilTicket.db")),
                                                                  QStringLiteral("Chave-Do-Site-2026")))
                        .connect());

    // Settings the site wrote without a key keep their lines and get one.
    const QString written = terminal.file(QStringLiteral("caixa4"));
    QDir().mkpath(written);
    terminal.write(QStringLiteral("caixa4/QuilTicket.properties"), "Ticket.Printer=Antiga\r\n");
    ASSERT_EQ(run({QStringLiteral("init"), written}), 0) << err.toStdString();
    EXPECT_EQ(PropertiesFile::load(QDir(written).filePath(QStringLiteral("QuilTicket.properties"))).value(QStringLiteral("Ticket.Printer")),
              QStringLiteral("Antiga"));
    EXPECT_EQ(databaseKeyOf(written).size(), 64);

    // Settings with a key of their own and another one given: refused, nothing changed.
    const QString other = terminal.file(QStringLiteral("caixa5"));
    QDir().mkpath(other);
    terminal.write(QStringLiteral("caixa5/QuilTicket.properties"), "Ticket.DatabaseKey=ChaveDoSite-42\r\n");
    EXPECT_EQ(run({QStringLiteral("init"), other, QStringLiteral("--key"), QStringLiteral("OutraChave-43")}), 1);
    EXPECT_TRUE(err.contains(QStringLiteral("já tem outra Ticket.DatabaseKey"))) << err.toStdString();
    EXPECT_EQ(QDir(other).entryList(QDir::Files), QStringList{QStringLiteral("QuilTicket.properties")});
    EXPECT_EQ(terminal.read(QStringLiteral("caixa5/QuilTicket.properties")), "Ticket.DatabaseKey=ChaveDoSite-42\r\n");
}

// The demo signs its installer with a key pair that never lies in a terminal folder: it is
// made once in the keys folder and every demo folder gets its public key.
TEST_F(TicketAdminTest, DemoKeepsItsUpdateKeysOutsideTheTerminalFolder)
{
    const QString first = terminal.file(QStringLiteral("demo"));
    ASSERT_EQ(run({QStringLiteral("demo"), first, QStringLiteral("--keys"), demoKeys.path()}), 0) << err.toStdString();
    for (QDirIterator it(first, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
         it.hasNext();) {
        const QString path = it.next();
        EXPECT_FALSE(path.endsWith(QLatin1String(".pem"))) << path.toStdString();
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            EXPECT_FALSE(file.readAll().contains("PRIVATE KEY")) << path.toStdString();
        }
    }
    const QString privateKey = QDir(demoKeys.path()).filePath(QStringLiteral("update_private_key.pem"));
    EXPECT_EQ(test::modeOf(privateKey), 0600);
    const auto publicKey = [](const QString &folder) {
        return PropertiesFile::load(QDir(folder).filePath(QStringLiteral("QuilWeb.properties")))
            .value(QStringLiteral("Web.UpdatePublicKey"));
    };
    QFile published(QDir(demoKeys.path()).filePath(QStringLiteral("update_public_key.txt")));
    ASSERT_TRUE(published.open(QIODevice::ReadOnly));
    EXPECT_EQ(QStringLiteral("Web.UpdatePublicKey=") + publicKey(first), QString::fromLatin1(published.readAll()).trimmed());

    const QString second = terminal.file(QStringLiteral("demo2"));
    ASSERT_EQ(run({QStringLiteral("demo"), second, QStringLiteral("--keys"), demoKeys.path()}), 0) << err.toStdString();
    EXPECT_EQ(publicKey(second), publicKey(first));

    // Keys asked for inside the terminal folder: refused before anything is written.
    const QString third = terminal.file(QStringLiteral("demo3"));
    EXPECT_EQ(run({QStringLiteral("demo"), third, QStringLiteral("--keys"), third + QStringLiteral("/chaves")}), 1);
    EXPECT_TRUE(err.contains(QStringLiteral("não pode ficar dentro da pasta do terminal"))) << err.toStdString();
    EXPECT_FALSE(QFile::exists(QDir(third).filePath(QStringLiteral("QuilTicket.db"))));
}

TEST_F(TicketAdminTest, RefusesAnInstalledFolderAndChangesNothing)
{
    ASSERT_EQ(run({QStringLiteral("init"), terminal.dir(), QStringLiteral("--printer"), QStringLiteral("P1")}), 0);
    const QByteArray db = terminal.read(QStringLiteral("QuilTicket.db"));
    const QByteArray settings = terminal.read(QStringLiteral("QuilTicket.properties"));
    EXPECT_EQ(run({QStringLiteral("init"), terminal.dir(), QStringLiteral("--printer"), QStringLiteral("P2")}), 1);
    EXPECT_TRUE(err.contains(QStringLiteral("já tem um QuilTicket.db")));
    EXPECT_EQ(run({QStringLiteral("demo"), terminal.dir()}), 1);
    EXPECT_EQ(terminal.read(QStringLiteral("QuilTicket.db")), db);
    EXPECT_EQ(terminal.read(QStringLiteral("QuilTicket.properties")), settings);
    EXPECT_EQ(QDir(terminal.dir()).entryList(QDir::Files).size(), 2);
}

TEST_F(TicketAdminTest, DemoFolderHasACatalogueToSellFrom)
{
    ASSERT_EQ(run({QStringLiteral("demo"), terminal.dir(), QStringLiteral("--keys"), demoKeys.path()}), 0)
        << err.toStdString();
    SqlConnection &db = TicketConnection();
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    EXPECT_EQ(db.asInteger(QStringLiteral("SELECT COUNT(*) FROM EVENTO JOIN CATEGORIA ON EVE_CAT_ID = CAT_ID"
                                          " JOIN ORGANIZADOR ON EVE_ORG_ID = ORG_ID WHERE EVE_SITUACAO = 'Aberto'"
                                          " AND EVE_EXCLUIDO = 'N' AND EVE_DT_INICIO = ?"),
                          {today}),
              2);
    EXPECT_EQ(db.asInteger(QStringLiteral("SELECT COUNT(*) FROM FICHA WHERE FIC_EXCLUIDO = 0 AND FIC_VALOR > 0")), 6);
    EXPECT_EQ(db.asInteger(QStringLiteral("SELECT COUNT(DISTINCT FIV_FIC_ID) FROM FICHA_VIA")), 1);
    EXPECT_EQ(db.asInteger(QStringLiteral("SELECT COUNT(*) FROM FICHA_VIA")), 2);
    const QString key = QString::fromUtf8(terminal.read(QStringLiteral("QuilTicket.properties")))
                            .section(QStringLiteral("Ticket.ApiKey="), 1)
                            .section(QLatin1Char('\r'), 0, 0);
    EXPECT_EQ(db.asText(QStringLiteral("SELECT EQP_APIKEY FROM EQUIPAMENTO")), key);
}

// Both modes sell the same catalogue: the terminal's store and its server database hold the
// same fichas, and the settings point at the server database and the demo back end.
TEST_F(TicketAdminTest, DemoInstallsATerminalWithItsServerDatabaseInEitherMode)
{
    for (const char *mode : {"web", "server"}) {
        SCOPED_TRACE(mode);
        const QString folder = QDir(terminal.dir()).filePath(QLatin1String(mode));
        ASSERT_EQ(run({QStringLiteral("demo"), folder, QStringLiteral("--mode"), QLatin1String(mode), QStringLiteral("--keys"),
                       demoKeys.path()}),
                  0)
            << err.toStdString();
        const auto setting = [&](const char *file, const char *key) {
            return PropertiesFile::load(QDir(folder).filePath(QLatin1String(file))).value(QLatin1String(key));
        };
        EXPECT_EQ(setting("QuilTicket.properties", "Ticket.Conexao"), QString::fromLatin1(mode).toUpper());
        const QString server = QDir(folder).filePath(QStringLiteral("demo-server.fdb"));
        EXPECT_EQ(setting("QuilServer.properties", "Server.Database"), server);
        EXPECT_EQ(setting("QuilWeb.properties", "Web.Host"), QStringLiteral("127.0.0.1"));
        EXPECT_EQ(setting("QuilWeb.properties", "Web.Port"), QStringLiteral("8585"));
        EXPECT_FALSE(setting("QuilWeb.properties", "Web.UpdatePublicKey").isEmpty());

        const QString fichas = QStringLiteral(
            "SELECT FIC_ID, FIC_EVE_ID, FIC_DESCRICAO, FIC_VALOR, (SELECT COUNT(*) FROM FICHA_VIA WHERE FIV_FIC_ID = FIC_ID)"
            " AS VIAS FROM FICHA ORDER BY FIC_ID");
        const auto rows = [&](SqlConnection &db) {
            QStringList found;
            for (RowIterator r = db.asIterator(fichas); r.hasNext();) {
                found << QStringLiteral("%1 %2 %3 %4 %5")
                           .arg(r.field(0).asLargeInt())
                           .arg(r.field(1).asLargeInt())
                           .arg(r.field(2).asString(), r.field(3).asCurrency().toPlainString())
                           .arg(r.field(4).asLargeInt());
            }
            return found;
        };
        SqlConnection local(std::make_unique<SqliteBackend>(QDir(folder).filePath(QStringLiteral("QuilTicket.db")),
                                                            databaseKeyOf(folder)));
        const TServerConfig login;
        SqlConnection remote(std::make_unique<FirebirdBackend>(server, login.User, login.Password));
        EXPECT_EQ(rows(local), rows(remote));
        EXPECT_GE(rows(remote).size(), 6);
        EXPECT_EQ(remote.asText(QStringLiteral("SELECT EQP_APIKEY FROM EQUIPAMENTO")), setting("QuilTicket.properties", "Ticket.ApiKey"));
    }
    EXPECT_EQ(run({QStringLiteral("demo"), terminal.dir(), QStringLiteral("--mode"), QStringLiteral("nuvem")}), 2);
    EXPECT_TRUE(err.contains(QStringLiteral("web ou server"))) << err.toStdString();
}

// The log of a removed database would be read into the new one at its first open.
TEST_F(TicketAdminTest, InitRefusesALogWithoutItsDatabase)
{
    for (const char *log : {"QuilTicket.db-wal", "QuilTicket.db-journal"}) {
        test::TempTerminal folder;
        const QString name = QString::fromLatin1(log);
        folder.write(name, QByteArray(4096, 'w'));
        EXPECT_EQ(run({QStringLiteral("init"), folder.dir()}), 1) << log;
        EXPECT_TRUE(err.contains(QStringLiteral("remova %1").arg(name))) << err.toStdString();
        EXPECT_EQ(QDir(folder.dir()).entryList(QDir::Files), QStringList{name});
        EXPECT_EQ(folder.read(name), QByteArray(4096, 'w'));
    }
    // Shared memory alone holds nothing: it goes.
    terminal.write(QStringLiteral("QuilTicket.db-shm"), QByteArray(32768, 's'));
    ASSERT_EQ(run({QStringLiteral("init"), terminal.dir()}), 0) << err.toStdString();
    EXPECT_FALSE(QFile::exists(terminal.file(QStringLiteral("QuilTicket.db-shm"))));
}

TEST_F(TicketAdminTest, FailedInitLeavesNoSettingsAndTheRetryTakesItsOwn)
{
    // Where the database is built, a folder: the build fails.
    QDir(terminal.dir()).mkdir(QStringLiteral("QuilTicket.db.new"));
    EXPECT_EQ(run({QStringLiteral("init"), terminal.dir(), QStringLiteral("--printer"), QStringLiteral("Primeira")}), 1);
    EXPECT_EQ(QDir(terminal.dir()).entryList(QDir::Files), QStringList());

    QDir(terminal.dir()).rmdir(QStringLiteral("QuilTicket.db.new"));
    ASSERT_EQ(run({QStringLiteral("init"), terminal.dir(), QStringLiteral("--printer"), QStringLiteral("Segunda")}), 0)
        << err.toStdString();
    EXPECT_TRUE(terminal.read(QStringLiteral("QuilTicket.properties")).contains("Ticket.Printer=Segunda"));
}

TEST_F(TicketAdminTest, InitAndDemoRefuseAFolderARunningTerminalHolds)
{
    TerminalFolderLock running(terminal.dir());
    ASSERT_TRUE(running.tryAcquire());
    for (const QString &command : {QStringLiteral("init"), QStringLiteral("demo")}) {
        EXPECT_EQ(run({command, terminal.dir()}), 1) << command.toStdString();
        EXPECT_TRUE(err.contains(QStringLiteral("O terminal está em execução na pasta"))) << err.toStdString();
    }
    EXPECT_EQ(QDir(terminal.dir()).entryList(QDir::Files), QStringList{QStringLiteral("QuilTicket.lock")});
}

TEST_F(TicketAdminTest, CommandLineUsage)
{
    EXPECT_EQ(run({QStringLiteral("--help")}), 0);
    EXPECT_TRUE(out.startsWith(QStringLiteral("Uso: quil-ticket-admin")));
    const QString dir = terminal.dir();
    const struct {
        QStringList args;
        QString problem;
    } bad[] = {
        {{}, QStringLiteral("Falta o comando (init, demo, check, sync, update, init-server, keygen ou sign).")},
        {{QStringLiteral("init")}, QStringLiteral("Falta a PASTA do terminal depois de init.")},
        {{QStringLiteral("apagar"), dir}, QStringLiteral("Comando desconhecido: \"apagar\"")},
        {{QStringLiteral("init"), dir, QStringLiteral("--cor")}, QStringLiteral("Opção desconhecida: --cor.")},
        {{QStringLiteral("init"), dir, QStringLiteral("--printer")}, QStringLiteral("Falta o valor da opção --printer.")},
        {{QStringLiteral("init"), dir, QStringLiteral("outra")}, QStringLiteral("Argumento a mais: \"outra\".")},
        {{QStringLiteral("check"), dir, QStringLiteral("--apikey"), QStringLiteral("K")},
         QStringLiteral("O comando check não aceita as opções --printer, --apikey e --key.")},
        {{QStringLiteral("init"), dir, QStringLiteral("--keys"), dir}, QStringLiteral("A opção --keys é só do comando demo.")},
        {{QStringLiteral("init"), dir, QStringLiteral("--key=")}, QStringLiteral("A chave do banco (--key) não pode ser vazia.")},
        {{QStringLiteral("demo"), dir, QStringLiteral("--apikey=K")}, QStringLiteral("O comando demo não aceita a opção --apikey")},
    };
    for (const auto &c : bad) {
        EXPECT_EQ(run(c.args), 2) << c.args.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(err.startsWith(c.problem)) << err.toStdString();
        EXPECT_TRUE(err.contains(QStringLiteral("\n\nUso:")));
    }
    EXPECT_FALSE(QFile::exists(terminal.file(QStringLiteral("QuilTicket.db"))));
    ASSERT_EQ(run({QStringLiteral("init"), dir, QStringLiteral("--printer=Caixa 2")}), 0) << err.toStdString();
    EXPECT_TRUE(terminal.read(QStringLiteral("QuilTicket.properties")).contains("Ticket.Printer=Caixa 2"));
}

} // namespace
} // namespace quil
