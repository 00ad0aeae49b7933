#include "tools/ticket_admin.h"

#include "tools/folder_check.h"
#include "tools/folder_sync.h"
#include "tools/folder_update.h"
#include "tools/server_admin.h"
#include "tools/demo_catalogue.h"

#include "base/app_paths.h"
#include "base/exception.h"
#include "base/sql_connection.h"
#include "shell/properties_file.h"
#include "shell/single_instance.h"
#include "shell/ticket_config.h"
#include "server/server_config.h"
#include "ticket/store/sqlite_backend.h"
#include "ticket/store/ticket_database.h"
#include "tools/update_keys.h"
#include "web/config.h"

#include <QCommandLineParser>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QTime>
#include <algorithm>
#include <optional>

namespace quil {

namespace {

const char DatabaseName[] = "QuilTicket.db";

void removeDatabaseFiles(const QString &path)
{
    for (const char *suffix : {"", "-wal", "-shm", "-journal"})
        QFile::remove(path + QLatin1String(suffix));
}

const char Usage[] =
    "Uso: quil-ticket-admin COMANDO PASTA [opções]\n"
    "\n"
    "Prepara e verifica a pasta de um terminal de venda de fichas.\n"
    "\n"
    "Comandos:\n"
    "  init PASTA [--printer NOME] [--apikey CHAVE]\n"
    "      Cria o banco QuilTicket.db com as tabelas do terminal, já atualizado, e depois\n"
    "      QuilTicket.properties (com a impressora e a chave do equipamento). Um\n"
    "      QuilTicket.properties existente é mantido e a sua Ticket.DatabaseKey é usada.\n"
    "      Recusa uma pasta que já tem QuilTicket.db, que tem QuilTicket.db-wal ou\n"
    "      QuilTicket.db-journal sem o banco, ou cujo terminal está em execução.\n"
    "  demo PASTA [--printer NOME]\n"
    "      Como init, e preenche um catálogo de demonstração: o equipamento, dois eventos\n"
    "      abertos a partir de hoje e seis fichas.\n"
    "  check PASTA\n"
    "      Verifica, sem alterar nada, o que o terminal precisa antes da primeira venda: os\n"
    "      arquivos de configuração, o banco (a chave, a verificação completa, se aceita\n"
    "      gravação e o esquema), a impressora, o serviço web e a chave do equipamento.\n"
    "      Uma linha por item, OK ou FALHA com o motivo; termina com 0 só quando tudo está\n"
    "      OK, 1 quando algo falhou.\n"
    "  sync PASTA\n"
    "      Sincroniza o terminal com o servidor local ou o serviço web (Ticket.Conexao),\n"
    "      como o comando Sincronizar do terminal, e mostra as mesmas mensagens. Recusa\n"
    "      enquanto o terminal está aberto nesta pasta. Termina com 0 quando tudo foi\n"
    "      sincronizado, 1 quando algo falhou.\n"
    "  update PASTA\n"
    "      Procura no serviço web da pasta uma versão mais nova do terminal, baixa o\n"
    "      instalador, confere a assinatura com Web.UpdatePublicKey e o entrega como o\n"
    "      botão Instalar do terminal (um pacote .deb vai para /var/spool/quil-ticket, de\n"
    "      onde o serviço do sistema o instala). Termina com 0 quando não há atualização\n"
    "      ou ela foi entregue, 1 quando algo falhou.\n"
    "  init-server ARQUIVO [--equipment CHAVE [--name NOME]] [--demo]\n"
    "      Cria o banco Firebird do servidor local (um caminho de arquivo, ou\n"
    "      servidor:/caminho) com as tabelas base e as sequências SEQ_EQC_ID e SEQ_FVE_ID;\n"
    "      --equipment cadastra um equipamento com essa chave, --demo o catálogo de\n"
    "      demonstração (dois eventos abertos hoje, organizadores, um com logotipo,\n"
    "      fichas com e sem vias, uma gratuita). Recusa um arquivo que já existe.\n"
    "\n"
    "Opções:\n"
    "  --printer NOME   impressora dos tickets (Ticket.Printer)\n"
    "  --apikey CHAVE   chave do equipamento (Ticket.ApiKey)\n"
    "  --mode MODO      conexão da demonstração: web ou server\n"
    "  -h, --help       mostra esta ajuda\n";

int runCheck(const QString &folder, QTextStream &out)
{
    out << "Verificação da pasta do terminal " << QDir(folder).absolutePath() << "\n";
    const std::vector<FolderCheckLine> lines = CheckTicketFolder(folder, [&](const FolderCheckLine &line) {
        out << line.text() << "\n";
        out.flush();
    });
    const auto failures = std::count_if(lines.begin(), lines.end(), [](const FolderCheckLine &l) { return !l.ok; });
    if (failures == 0) {
        out << "Tudo OK: a pasta está pronta para a primeira venda.\n";
        return 0;
    }
    out << failures << (failures == 1 ? " item falhou.\n" : " itens falharam.\n");
    return 1;
}

int runInitServer(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    QCommandLineParser parser;
    const QCommandLineOption equipment(QStringLiteral("equipment"), QString(), QStringLiteral("CHAVE"));
    const QCommandLineOption name(QStringLiteral("name"), QString(), QStringLiteral("NOME"));
    const QCommandLineOption demo(QStringLiteral("demo"));
    parser.addOptions({equipment, name, demo});
    if (!parser.parse(arguments) || parser.positionalArguments().size() != 2
        || (parser.isSet(name) && !parser.isSet(equipment)) || (parser.isSet(equipment) && parser.value(equipment).isEmpty())) {
        err << Usage;
        return 2;
    }
    const QString database = parser.positionalArguments().at(1);
    ServerInitOptions options;
    options.equipmentKey = parser.value(equipment);
    options.equipmentName = parser.value(name);
    options.demo = parser.isSet(demo);
    try {
        InitServerDatabase(database, options);
    } catch (const std::exception &e) {
        err << messageOf(e) << "\n";
        return 1;
    }
    out << "Banco do servidor criado: " << database << "\n";
    return 0;
}

} // namespace

void CreateTicketBaseTables(SqlConnection &db)
{
    static const char *const statements[] = {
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
    Transaction tx(db);
    for (const char *sql : statements)
        db.execute(QString::fromLatin1(sql));
    tx.commit();
}

void InitTicketFolder(const QString &folder, const QString &printer, const QString &apiKey)
{
    if (!QDir().mkpath(folder))
        throw Exception(QStringLiteral("Não foi possível criar a pasta %1.").arg(folder));
    const QDir dir(folder);
    TerminalFolderLock lock(folder);
    if (!lock.tryAcquire())
        throw Exception(QStringLiteral("O terminal está em execução na pasta %1: feche-o e tente de novo; nada foi alterado.")
                            .arg(folder));
    const QString database = dir.filePath(QLatin1String(DatabaseName));
    if (QFile::exists(database))
        throw Exception(QStringLiteral("A pasta %1 já tem um QuilTicket.db; nada foi alterado.").arg(folder));
    // The log of a database that is gone would be read into the new one at its first open.
    for (const char *suffix : {"-wal", "-journal"}) {
        const QString log = QLatin1String(DatabaseName) + QLatin1String(suffix);
        if (QFile::exists(dir.filePath(log))) {
            throw Exception(QStringLiteral("A pasta %1 tem o arquivo %2 sem o QuilTicket.db a que ele pertence: ele "
                                           "estragaria o banco novo. Restaure o QuilTicket.db dele ou remova %2, e "
                                           "rode init de novo; nada foi alterado.")
                                .arg(folder, log));
        }
    }
    // Shared memory only indexes a log; alone it holds nothing.
    QFile::remove(database + QStringLiteral("-shm"));

    ScopedAppDir scope(folder);
    const QString settings = dir.filePath(QLatin1String(TTicketConfig::FileName));
    const bool newSettings = !QFile::exists(settings);

    // Built under another name, upgraded as the terminal would, and renamed when complete;
    // the settings are written only once the database is: a failed init leaves neither
    // behind, and its retry starts afresh.
    const QString partial = database + QStringLiteral(".new");
    removeDatabaseFiles(partial);
    try {
        SqlConnection db(std::make_unique<SqliteBackend>(partial, TicketDatabaseKey(), SqliteBackend::Mode::Create));
        CreateTicketBaseTables(db);
        UpgradeTicketSchema(db);
        db.disconnect();
        if (newSettings) {
            PropertiesFile file(settings);
            file.setValue(QStringLiteral("Ticket.Printer"), printer);
            file.setValue(QStringLiteral("Ticket.ApiKey"), apiKey);
            file.save();
        }
        if (!QFile::rename(partial, database))
            throw Exception(QStringLiteral("Não foi possível gravar %1.").arg(database));
    } catch (...) {
        removeDatabaseFiles(partial);
        if (newSettings)
            QFile::remove(settings);
        throw;
    }
}

void DemoTicketFolder(const QString &folder, const QString &printer)
{
    InitTicketFolder(folder, printer, QString::fromLatin1(demo::EquipamentoApiKey));
    TerminalFolderLock lock(folder);
    if (!lock.tryAcquire())
        throw Exception(QStringLiteral("O terminal está em execução na pasta %1: feche-o e rode demo de novo.").arg(folder));
    ScopedAppDir scope(folder);
    const QString settings = AppPaths::file(QLatin1String(TTicketConfig::FileName));
    PropertiesFile file = PropertiesFile::load(settings);
    if (!file.contains(QStringLiteral("Ticket.AppName")))
        file.setValue(QStringLiteral("Ticket.AppName"), QStringLiteral("Demonstração"));
    if (!file.contains(QStringLiteral("Ticket.StatusBar")))
        file.setValue(QStringLiteral("Ticket.StatusBar"), QStringLiteral("Terminal de demonstração"));
    file.save();
    try {
        demo::FillTerminalCatalogue(TicketConnection());
    } catch (...) {
        CloseTicketConnection();
        throw;
    }
    CloseTicketConnection();
}

void DemoInstallation(const QString &folder, const QString &printer, DemoMode mode)
{
    DemoTicketFolder(folder, printer);
    const QDir dir(QDir(folder).absolutePath());
    const QString server = dir.filePath(QLatin1String(DemoServerDatabase));
    if (!QFile::exists(server)) {
        ServerInitOptions options;
        options.equipmentKey = QString::fromLatin1(demo::EquipamentoApiKey);
        options.equipmentName = QString::fromUtf8(demo::EquipamentoNome);
        options.demo = true;
        // A demonstration's file: the engine's flushes would only slow its creation down.
        options.forcedWrites = false;
        InitServerDatabase(server, options);
    }
    const auto setDefault = [](PropertiesFile &file, const char *key, const QString &value) {
        if (!file.contains(QLatin1String(key)))
            file.setValue(QLatin1String(key), value);
    };
    PropertiesFile ticket = PropertiesFile::load(dir.filePath(QLatin1String(TTicketConfig::FileName)));
    ticket.setValue(QStringLiteral("Ticket.Conexao"), mode == DemoMode::Server ? QStringLiteral("SERVER") : QStringLiteral("WEB"));
    ticket.save();
    const auto loadOrNew = [&dir](const char *name) {
        const QString path = dir.filePath(QLatin1String(name));
        return PropertiesFile::loadIfExists(path).value_or(PropertiesFile(path));
    };
    PropertiesFile serverSettings = loadOrNew(TServerConfig::FileName);
    setDefault(serverSettings, "Server.Database", server);
    serverSettings.save();
    PropertiesFile web = loadOrNew(TWebConfig::FileName);
    setDefault(web, "Web.Host", QStringLiteral("127.0.0.1"));
    setDefault(web, "Web.Port", QString::number(DemoWebPort));
    // The demo back end signs the installer it publishes with this pair's private key, which
    // it finds beside the server database.
    if (!QFile::exists(dir.filePath(QLatin1String(UpdatePrivateKeyFile))))
        setDefault(web, "Web.UpdatePublicKey", WriteUpdateKeyPair(dir.path()));
    web.save();
}

namespace {

struct CommandLine {
    bool help = false;
    QString command;
    QString folder;
    std::optional<QString> printer;
    std::optional<QString> apiKey;
    std::optional<QString> mode;
};

QUIL_EXCEPTION(EUsage, Exception);

// The arguments after the program's name; EUsage names what is wrong.
CommandLine parseCommandLine(const QStringList &arguments)
{
    CommandLine line;
    QStringList positional;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &arg = arguments.at(i);
        if (arg == u"-h" || arg == u"--help") {
            line.help = true;
            continue;
        }
        if (!arg.startsWith(u'-') || arg == u"-") {
            positional << arg;
            continue;
        }
        const QString name = arg.section(u'=', 0, 0);
        std::optional<QString> *target = name == u"--printer" ? &line.printer
            : name == u"--apikey"                               ? &line.apiKey
            : name == u"--mode"                                 ? &line.mode
                                                                : nullptr;
        if (!target)
            throw EUsage(QStringLiteral("Opção desconhecida: %1").arg(name));
        if (arg.contains(u'='))
            *target = arg.section(u'=', 1);
        else if (i + 1 < arguments.size())
            *target = arguments.at(++i);
        else
            throw EUsage(QStringLiteral("Falta o valor da opção %1").arg(name));
    }
    if (line.help)
        return line;
    if (positional.isEmpty())
        throw EUsage(QStringLiteral("Falta o comando (init, demo, check, sync, update, init-server, keygen ou sign)"));
    line.command = positional.takeFirst();
    if (line.command != u"init" && line.command != u"demo" && line.command != u"check" && line.command != u"sync"
        && line.command != u"update")
        throw EUsage(QStringLiteral("Comando desconhecido: \"%1\" (os comandos são init, demo, check, sync, update, init-server, keygen e sign)").arg(line.command));
    if (positional.isEmpty())
        throw EUsage(QStringLiteral("Falta a PASTA do terminal depois de %1").arg(line.command));
    line.folder = positional.takeFirst();
    if (!positional.isEmpty())
        throw EUsage(QStringLiteral("Argumento a mais: \"%1\"").arg(positional.first()));
    if ((line.command == u"check" || line.command == u"sync" || line.command == u"update") && (line.printer || line.apiKey))
        throw EUsage(QStringLiteral("O comando %1 não aceita as opções --printer e --apikey").arg(line.command));
    if (line.mode && line.command != u"demo")
        throw EUsage(QStringLiteral("A opção --mode é só do comando demo"));
    if (line.mode && *line.mode != u"web" && *line.mode != u"server")
        throw EUsage(QStringLiteral("O modo da demonstração é web ou server, não \"%1\"").arg(*line.mode));
    if (line.command == u"demo" && line.apiKey)
        throw EUsage(QStringLiteral("O comando demo não aceita a opção --apikey: a pasta de demonstração tem a sua chave"));
    return line;
}

} // namespace

int RunTicketAdmin(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    // The update key commands take their own arguments.
    if (const int code = RunUpdateKeyCommand(arguments.mid(1), out, err); code >= 0)
        return code;
    if (arguments.value(1) == QLatin1String("init-server"))
        return runInitServer(arguments, out, err);
    CommandLine line;
    try {
        line = parseCommandLine(arguments);
    } catch (const EUsage &e) {
        err << e.message() << ".\n\n" << Usage;
        return 2;
    }
    if (line.help) {
        out << Usage << UpdateKeyUsage;
        return 0;
    }
    if (line.command == u"check")
        return runCheck(line.folder, out);
    if (line.command == u"sync")
        return RunFolderSync(line.folder, out);
    if (line.command == u"update")
        return RunFolderUpdate(line.folder, out);
    try {
        if (line.command == u"init") {
            InitTicketFolder(line.folder, line.printer.value_or(QString()), line.apiKey.value_or(QString()));
            out << "Pasta do terminal preparada: " << QDir(line.folder).absolutePath() << "\n";
        } else {
            const DemoMode mode = line.mode.value_or(QStringLiteral("web")) == u"server" ? DemoMode::Server : DemoMode::Web;
            DemoInstallation(line.folder, line.printer.value_or(QString()), mode);
            const QDir dir(line.folder);
            out << "Pasta de demonstração preparada: " << dir.absolutePath() << "\n"
                << "Banco do servidor local: " << dir.absoluteFilePath(QLatin1String(DemoServerDatabase)) << "\n"
                << "Conexão: " << (mode == DemoMode::Server ? "servidor local" : "serviço web em 127.0.0.1:8585") << "\n";
        }
    } catch (const std::exception &e) {
        err << messageOf(e) << "\n";
        return 1;
    }
    return 0;
}

} // namespace quil
