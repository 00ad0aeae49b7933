/*
 * Implements quil-ticket-admin, the command line that prepares, checks, synchronises and updates a
 * ticket terminal's folder and creates server databases. RunTicketAdmin routes arguments in a
 * fixed order: the update key commands first, then init-server with its own parser, then
 * parseCommandLine for the five folder commands. Installation is layered: InitTicketFolder builds
 * the encrypted database and settings, DemoTicketFolder adds the demo catalogue on top of it, and
 * DemoInstallation adds the server database and the server and web settings. Each layer takes the
 * folder's TerminalFolderLock and a ScopedAppDir for its own scope, so a running terminal makes it
 * refuse before anything is written.
 */
#include "tools/ticket_admin.h"

#include "tools/folder_check.h"
#include "tools/folder_sync.h"
#include "tools/folder_update.h"
#include "tools/server_admin.h"
#include "tools/demo_catalogue.h"

#include "base/app_paths.h"
#include "base/exception.h"
#include "shell/properties_file.h"
#include "shell/single_instance.h"
#include "shell/ticket_config.h"
#include "server/server_config.h"
#include "ticket/store/ticket_database.h"
#include "ticket/store/ticket_schema.h"
#include "tools/update_keys.h"
#include "web/config.h"

#include <QCommandLineParser>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QTime>
#include <algorithm>
#include <optional>

#include <openssl/crypto.h>
#include <openssl/rand.h>

namespace quil {

namespace {

// The terminal database's file name inside the folder; its log and shared-memory companions take
// it as a prefix.
const char DatabaseName[] = "QuilTicket.db";

// Deletes the database at `path` and each companion file with the same prefix. A file that is not
// there is passed over, so this also works as a cleanup of a partly written database.
void removeDatabaseFiles(const QString &path)
{
    for (const char *suffix : {"", "-wal", "-shm", "-journal"})
        QFile::remove(path + QLatin1String(suffix));
}

// Goes to the error stream after a usage error (exit 2), or to the output stream together with
// UpdateKeyUsage when help is asked for.
const char Usage[] =
    "Uso: quil-ticket-admin COMANDO PASTA [opções]\n"
    "\n"
    "Prepara e verifica a pasta de um terminal de venda de fichas.\n"
    "\n"
    "Comandos:\n"
    "  init PASTA [--printer NOME] [--apikey CHAVE] [--key CHAVE_DO_BANCO]\n"
    "      Cria o banco QuilTicket.db com as tabelas do terminal, já atualizado, e depois\n"
    "      QuilTicket.properties (com a impressora, a chave do equipamento e a chave do\n"
    "      banco, sorteada para esta instalação quando --key não a informa; só o dono lê\n"
    "      os dois arquivos). Um QuilTicket.properties existente é mantido e a sua\n"
    "      Ticket.DatabaseKey é usada; sem ela, a chave nova é acrescentada a ele.\n"
    "      Recusa uma pasta que já tem QuilTicket.db, que tem QuilTicket.db-wal ou\n"
    "      QuilTicket.db-journal sem o banco, ou cujo terminal está em execução.\n"
    "  demo PASTA [--printer NOME] [--mode web|server] [--key CHAVE_DO_BANCO] [--keys PASTA]\n"
    "      Como init, e preenche um catálogo de demonstração: o equipamento, dois eventos\n"
    "      abertos a partir de hoje e seis fichas. O par de chaves que assina a atualização\n"
    "      de demonstração fica em --keys, fora da pasta do terminal (padrão: " QUIL_DEMO_KEYS_DIR ").\n"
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
    "  --key CHAVE      chave do banco do terminal (Ticket.DatabaseKey)\n"
    "  --keys PASTA     pasta das chaves de atualização da demonstração\n"
    "  -h, --help       mostra esta ajuda\n";

// Each line is printed and flushed as CheckTicketFolder produces it, so slow items show up before
// the check ends. The exit code comes only from the returned lines: with no failures it is 0,
// otherwise 1. For example, two failed lines print "2 itens falharam." and return 1.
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

// QCommandLineParser counts the program name as the first argument, so "quil-ticket-admin
// init-server FILE" leaves two positional arguments, "init-server" and FILE. Any other count,
// --name without --equipment, or an empty --equipment prints the usage and exits 2.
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
    // Any failure of the creation, including the refusal of an existing file, becomes its message
    // on the error stream and exit code 1.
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

// 32 random bytes from OpenSSL become 64 lowercase hex digits. The raw bytes are wiped with
// OPENSSL_cleanse once the text exists. If the generator fails, this throws instead of returning a
// weaker key.
QString NewDatabaseKey()
{
    unsigned char bytes[32];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        throw Exception(QStringLiteral("Não foi possível gerar a chave do banco: o gerador de números aleatórios falhou."));
    const QString key = QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(bytes), sizeof bytes).toHex());
    OPENSSL_cleanse(bytes, sizeof bytes);
    return key;
}

void InitTicketFolder(const QString &folder, const QString &printer, const QString &apiKey, const QString &databaseKey)
{
    // The given key is checked before anything on disk is touched. A key with spaces at either
    // end, or with a carriage return or line feed, is refused. An empty key skips the check,
    // because it means "keep or draw one".
    if (!databaseKey.isEmpty() && (databaseKey != databaseKey.trimmed() || databaseKey.contains(u'\r')
                                   || databaseKey.contains(u'\n')))
        throw Exception(QStringLiteral("A chave do banco (--key) não pode ter quebras de linha nem espaços nas pontas; "
                                       "nada foi alterado."));
    if (!QDir().mkpath(folder))
        throw Exception(QStringLiteral("Não foi possível criar a pasta %1.").arg(folder));
    const QDir dir(folder);
    // The lock lives until the function returns. It makes init refuse while a terminal is running
    // in the folder, and it keeps one from holding the folder during the steps below.
    TerminalFolderLock lock(folder);
    if (!lock.tryAcquire())
        throw Exception(QStringLiteral("O terminal está em execução na pasta %1: feche-o e tente de novo; nada foi alterado.")
                            .arg(folder));
    const QString database = dir.filePath(QLatin1String(DatabaseName));
    // An existing database is never replaced, whatever its state.
    if (QFile::exists(database))
        throw Exception(QStringLiteral("A pasta %1 já tem um QuilTicket.db; nada foi alterado.").arg(folder));
    // The log of a database that is gone would be read into the new one at its first open.
    for (const char *suffix : {"-wal", "-journal"}) {
        // Only the write-ahead log and the rollback journal are refused. Shared memory is simply
        // deleted further down, since it holds no data of its own.
        const QString log = QLatin1String(DatabaseName) + QLatin1String(suffix);
        if (QFile::exists(dir.filePath(log))) {
            throw Exception(QStringLiteral("A pasta %1 tem o arquivo %2 sem o QuilTicket.db a que ele pertence: ele "
                                           "estragaria o banco novo. Restaure o QuilTicket.db dele ou remova %2, e "
                                           "rode init de novo; nada foi alterado.")
                                .arg(folder, log));
        }
    }

    ScopedAppDir scope(folder);
    const QString settingsPath = dir.filePath(QLatin1String(TTicketConfig::FileName));
    // This is empty when there is no settings file. In that case a whole new file is written, and
    // a failure removes it again.
    std::optional<PropertiesFile> existing = PropertiesFile::loadIfExists(settingsPath);
    const bool newSettings = !existing;
    // A key the settings already have is the store's; otherwise this installation gets its
    // own, given or drawn at random, never the one built into every copy of the program.
    const QString keptKey = existing ? existing->value(QStringLiteral("Ticket.DatabaseKey")) : QString();
    // Both keys are non-empty and differ. Opening the database with the given key would leave the
    // settings with a key that does not match, so init refuses and changes nothing.
    if (!keptKey.isEmpty() && !databaseKey.isEmpty() && keptKey != databaseKey)
        throw Exception(QStringLiteral("O QuilTicket.properties da pasta %1 já tem outra Ticket.DatabaseKey: rode init "
                                       "sem --key para usá-la; nada foi alterado.")
                            .arg(folder));
    // Precedence, for example: settings already holding key K use K, even when --key is empty.
    // With no kept key, --key X gives X. With neither, a fresh NewDatabaseKey is drawn.
    const QString key = !keptKey.isEmpty() ? keptKey : !databaseKey.isEmpty() ? databaseKey : NewDatabaseKey();
    // Shared memory only indexes a log; alone it holds nothing.
    QFile::remove(database + QStringLiteral("-shm"));

    // Built under another name, upgraded as the terminal would, and renamed when complete;
    // the settings are written only once the database is: a failed init leaves neither
    // behind, and its retry starts afresh.
    const QString partial = database + QStringLiteral(".new");
    // A .new database left by an earlier failed init is cleared first, so creation always starts
    // from nothing.
    removeDatabaseFiles(partial);
    // What the existing settings held before: a failed init puts it back.
    const std::optional<PropertiesFile> original = existing;
    // This is set only just before the existing settings are saved. The rollback then rewrites the
    // original file only when this init really changed it.
    bool settingsChanged = false;
    try {
        // The database is created and upgraded under the temporary name. The real name appears
        // only through the rename at the end of the try block.
        CreateTicketDatabase(partial, key);
        // A new settings file gets all three values, even empty printer and equipment keys. An
        // existing one keeps its printer untouched.
        if (newSettings) {
            PropertiesFile file(settingsPath);
            file.setValue(QStringLiteral("Ticket.Printer"), printer);
            file.setValue(QStringLiteral("Ticket.ApiKey"), apiKey);
            file.setValue(QStringLiteral("Ticket.DatabaseKey"), key);
            file.save();
        } else {
            if (keptKey.isEmpty())
                existing->setValue(QStringLiteral("Ticket.DatabaseKey"), key);
            // The key a technician gives for a folder prepared before (its first
            // synchronisation takes the equipment row by it).
            if (!apiKey.isEmpty())
                existing->setValue(QStringLiteral("Ticket.ApiKey"), apiKey);
            // The existing file is saved only when the key was added or an equipment key was
            // given. Otherwise init leaves its bytes as they were.
            if (keptKey.isEmpty() || !apiKey.isEmpty()) {
                settingsChanged = true;
                existing->save();
            }
        }
        // The rename is the last step, so a database under the real name always has settings
        // holding its key.
        if (!QFile::rename(partial, database))
            throw Exception(QStringLiteral("Não foi possível gravar %1.").arg(database));
    } catch (...) {
        // Every failure, including a failed rename, undoes in reverse order. The partial database
        // goes, a settings file created here is deleted, and a rewritten one gets its earlier
        // content back.
        removeDatabaseFiles(partial);
        if (newSettings)
            QFile::remove(settingsPath);
        if (settingsChanged) {
            try {
                // A failing restore is swallowed, so the caller sees the exception that started
                // the rollback.
                original->save();
            } catch (const std::exception &) {
                // the first error is the one to report
            }
        }
        throw;
    }
}

// The lock is taken again because InitTicketFolder released its own when it returned. A terminal
// started between the two calls makes demo stop before the settings and catalogue are touched.
void DemoTicketFolder(const QString &folder, const QString &printer, const QString &databaseKey)
{
    InitTicketFolder(folder, printer, QString::fromLatin1(demo::EquipamentoApiKey), databaseKey);
    TerminalFolderLock lock(folder);
    if (!lock.tryAcquire())
        throw Exception(QStringLiteral("O terminal está em execução na pasta %1: feche-o e rode demo de novo.").arg(folder));
    ScopedAppDir scope(folder);
    // The settings are read back, so values the folder already had stay. The application name and
    // status bar line are added only when missing.
    const QString settings = AppPaths::file(QLatin1String(TTicketConfig::FileName));
    PropertiesFile file = PropertiesFile::load(settings);
    if (!file.contains(QStringLiteral("Ticket.AppName")))
        file.setValue(QStringLiteral("Ticket.AppName"), QStringLiteral("Demonstração"));
    if (!file.contains(QStringLiteral("Ticket.StatusBar")))
        file.setValue(QStringLiteral("Ticket.StatusBar"), QStringLiteral("Terminal de demonstração"));
    file.save();
    try {
        // The ticket connection is closed on both paths, so the process keeps no open handle on
        // the new database after demo.
        demo::FillTerminalCatalogue(TicketConnection());
    } catch (...) {
        CloseTicketConnection();
        throw;
    }
    CloseTicketConnection();
}

namespace {

// The update key pair of the demo in `keysFolder`, made there when missing: its public key.
QString demoUpdateKeys(const QString &keysFolder)
{
    const QDir dir(keysFolder);
    // With no private key, a new pair is written. WriteUpdateKeyPair refuses when either public
    // file is already there, so a folder holding only public files fails here.
    if (!dir.exists(QLatin1String(UpdatePrivateKeyFile)))
        return WriteUpdateKeyPair(keysFolder);
    // The pair of an earlier demo: its public key, as keygen wrote it for the settings.
    QFile text(dir.filePath(QLatin1String(UpdatePublicKeyText)));
    // The value is everything after the first '='. Base64 padding survives:
    // "Web.UpdatePublicKey=AbC=" gives "AbC=".
    if (text.open(QIODevice::ReadOnly)) {
        const QString line = QString::fromLatin1(text.readAll()).trimmed();
        if (line.startsWith(QLatin1String("Web.UpdatePublicKey=")))
            return line.section(u'=', 1).trimmed();
    }
    // Reached when the private key exists but the text file is missing, unreadable or lacks the
    // expected prefix.
    throw Exception(QStringLiteral("A pasta %1 tem %2 sem %3: apague a pasta para a demonstração gerar um par novo.")
                        .arg(dir.absolutePath(), QLatin1String(UpdatePrivateKeyFile), QLatin1String(UpdatePublicKeyText)));
}

// Both paths are made absolute and cleaned before comparing. The added '/' keeps siblings apart:
// "/srv/t1" is within "/srv/t1" and "/srv/t1/keys", but not "/srv/t10".
bool isWithin(const QString &path, const QString &folder)
{
    const QString inner = QDir::cleanPath(QDir(path).absolutePath());
    const QString outer = QDir::cleanPath(QDir(folder).absolutePath());
    return inner == outer || inner.startsWith(outer + u'/');
}

} // namespace

// The keys folder is checked before any step writes, so a refused demo leaves the folder as it
// was.
void DemoInstallation(const QString &folder, const QString &printer, DemoMode mode, const QString &keysFolder,
                      const QString &databaseKey)
{
    // The README tells publishers never to put the private key on a terminal; the demo
    // keeps to that.
    if (isWithin(keysFolder, folder))
        throw Exception(QStringLiteral("A pasta das chaves de atualização (%1) não pode ficar dentro da pasta do terminal; "
                                       "nada foi alterado.")
                            .arg(QDir(keysFolder).absolutePath()));
    DemoTicketFolder(folder, printer, databaseKey);
    const QDir dir(QDir(folder).absolutePath());
    const QString server = dir.filePath(QLatin1String(DemoServerDatabase));
    // An existing server database is kept, so a second demo run in the same folder does not
    // recreate or refill it.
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
    // Unlike the settings below, the connection mode is always overwritten, so each demo run
    // switches the terminal to the mode it was asked for.
    ticket.setValue(QStringLiteral("Ticket.Conexao"), mode == DemoMode::Server ? QStringLiteral("SERVER") : QStringLiteral("WEB"));
    ticket.save();
    const auto loadOrNew = [&dir](const char *name) {
        const QString path = dir.filePath(QLatin1String(name));
        // An existing settings file is loaded with its values. Otherwise an empty one is created
        // at that path and written by save().
        return PropertiesFile::loadIfExists(path).value_or(PropertiesFile(path));
    };
    PropertiesFile serverSettings = loadOrNew(TServerConfig::FileName);
    // An existing Server.Database is kept, even when it names a file other than this demo's.
    setDefault(serverSettings, "Server.Database", server);
    serverSettings.save();
    PropertiesFile web = loadOrNew(TWebConfig::FileName);
    setDefault(web, "Web.Host", QStringLiteral("127.0.0.1"));
    setDefault(web, "Web.Port", QString::number(DemoWebPort));
    // The demo back end signs the installer it publishes with this pair's private key, kept
    // outside the terminal folder.
    if (!web.contains(QStringLiteral("Web.UpdatePublicKey")))
        web.setValue(QStringLiteral("Web.UpdatePublicKey"), demoUpdateKeys(keysFolder));
    web.save();
}

namespace {

// The optionals tell an option that was never given apart from one given empty. "--key=" sets key
// to an empty string, which is refused, while a missing --key lets init keep or draw one.
struct CommandLine {
    bool help = false;
    QString command;
    QString folder;
    std::optional<QString> printer;
    std::optional<QString> apiKey;
    std::optional<QString> mode;
    std::optional<QString> key;
    std::optional<QString> keys;
};

// Thrown only by parseCommandLine. RunTicketAdmin turns it into its message followed by the usage
// text and exit code 2.
QUIL_EXCEPTION(EUsage, Exception);

// The arguments after the program's name; EUsage names what is wrong.
CommandLine parseCommandLine(const QStringList &arguments)
{
    CommandLine line;
    QStringList positional;
    // The loop starts at 1 to skip the program name.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &arg = arguments.at(i);
        // Help may appear anywhere among the arguments; it is recorded and the rest is still
        // parsed.
        if (arg == u"-h" || arg == u"--help") {
            line.help = true;
            continue;
        }
        // A lone "-" and anything without a leading dash count as positional.
        if (!arg.startsWith(u'-') || arg == u"-") {
            positional << arg;
            continue;
        }
        const QString name = arg.section(u'=', 0, 0);
        std::optional<QString> *target = name == u"--printer" ? &line.printer
            : name == u"--apikey"                               ? &line.apiKey
            : name == u"--mode"                                 ? &line.mode
            : name == u"--key"                                  ? &line.key
            : name == u"--keys"                                 ? &line.keys
                                                                : nullptr;
        if (!target)
            throw EUsage(QStringLiteral("Opção desconhecida: %1").arg(name));
        // Both "--printer=X" and "--printer X" are accepted. In the second form the next argument
        // is taken even if it starts with a dash, so "--printer --key" sets the printer to
        // "--key".
        if (arg.contains(u'='))
            *target = arg.section(u'=', 1);
        else if (i + 1 < arguments.size())
            *target = arguments.at(++i);
        else
            throw EUsage(QStringLiteral("Falta o valor da opção %1").arg(name));
    }
    // Help returns before the checks below, so "-h" with an incomplete command line still prints
    // the help.
    if (line.help)
        return line;
    if (positional.isEmpty())
        throw EUsage(QStringLiteral("Falta o comando (init, demo, check, sync, update, init-server, keygen ou sign)"));
    line.command = positional.takeFirst();
    // init-server, keygen and sign never reach this point, because RunTicketAdmin routes them
    // earlier. They are named in the messages only.
    if (line.command != u"init" && line.command != u"demo" && line.command != u"check" && line.command != u"sync"
        && line.command != u"update")
        throw EUsage(QStringLiteral("Comando desconhecido: \"%1\" (os comandos são init, demo, check, sync, update, init-server, keygen e sign)").arg(line.command));
    if (positional.isEmpty())
        throw EUsage(QStringLiteral("Falta a PASTA do terminal depois de %1").arg(line.command));
    line.folder = positional.takeFirst();
    if (!positional.isEmpty())
        throw EUsage(QStringLiteral("Argumento a mais: \"%1\"").arg(positional.first()));
    // The commands that only read or synchronise an existing folder refuse the options that change
    // how a folder is installed.
    if ((line.command == u"check" || line.command == u"sync" || line.command == u"update")
        && (line.printer || line.apiKey || line.key))
        throw EUsage(QStringLiteral("O comando %1 não aceita as opções --printer, --apikey e --key").arg(line.command));
    if (line.key && line.key->isEmpty())
        throw EUsage(QStringLiteral("A chave do banco (--key) não pode ser vazia"));
    if (line.keys && line.command != u"demo")
        throw EUsage(QStringLiteral("A opção --keys é só do comando demo"));
    if (line.mode && line.command != u"demo")
        throw EUsage(QStringLiteral("A opção --mode é só do comando demo"));
    if (line.mode && *line.mode != u"web" && *line.mode != u"server")
        throw EUsage(QStringLiteral("O modo da demonstração é web ou server, não \"%1\"").arg(*line.mode));
    // The demo writes its own equipment key into the folder.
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
    // init-server is recognised only as the first argument and parses its own options.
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
    // check, sync and update return their own exit codes. Their failures do not pass through the
    // catch below.
    if (line.command == u"check")
        return runCheck(line.folder, out);
    if (line.command == u"sync")
        return RunFolderSync(line.folder, out);
    if (line.command == u"update")
        return RunFolderUpdate(line.folder, out);
    try {
        if (line.command == u"init") {
            InitTicketFolder(line.folder, line.printer.value_or(QString()), line.apiKey.value_or(QString()),
                             line.key.value_or(QString()));
            out << "Pasta do terminal preparada: " << QDir(line.folder).absolutePath() << "\n";
        } else {
            // A missing --mode means web. parseCommandLine has already refused any value other
            // than web and server.
            const DemoMode mode = line.mode.value_or(QStringLiteral("web")) == u"server" ? DemoMode::Server : DemoMode::Web;
            DemoInstallation(line.folder, line.printer.value_or(QString()), mode,
                             line.keys.value_or(QStringLiteral(QUIL_DEMO_KEYS_DIR)), line.key.value_or(QString()));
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
