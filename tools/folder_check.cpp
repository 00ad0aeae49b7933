/*
 * Checks a terminal folder the way the terminal itself would read it, and turns each finding into
 * a FolderCheckLine. CheckTicketFolder points AppPaths at the folder, builds one Folder that reads
 * the settings files once, and installs the folder's web settings for the web resources while the
 * checks run. It then calls each entry of Checks in table order and reports each line to onLine as
 * soon as it is made. The database check records the store's equipment row in Folder, and the
 * equipment and server checks read that row afterwards, so the table order matters. Warning lines
 * about file permissions and built-in secrets come last.
 */
#include "tools/folder_check.h"

#include "base/app_paths.h"
#include "base/exception.h"
#include "base/sql_connection.h"
#include "platform/printers.h"
#include "server/server_config.h"
#include "shell/logging.h"
#include "shell/properties_file.h"
#include "shell/ticket_config.h"
#include "ticket/sale/ticket_layout.h"
#include "ticket/store/sqlite_backend.h"
#include "ticket/store/store_file_check.h"
#include "ticket/store/ticket_database.h"
#include "web/config.h"
#include "web/http_client.h"
#include "web/resource.h"
#include "tools/server_admin.h"

#include "base/record_set.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <sys/stat.h>

namespace quil {

namespace {


// A settings file of the folder as found: absent, read, or not readable (error says why).
struct Settings {
    // Three outcomes: an absent file leaves both file and error empty, a path that is not a
    // regular file sets error, and a failed load stores the exception's message in error.
    explicit Settings(const char *fileName)
    {
        // AppPaths resolves inside the checked folder, because CheckTicketFolder sets ScopedAppDir
        // before it constructs Folder.
        const QFileInfo info(AppPaths::file(QLatin1String(fileName)));
        if (!info.exists())
            return;
        if (!info.isFile()) {
            error = QStringLiteral("não é um arquivo");
            return;
        }
        try {
            file = PropertiesFile::load(info.filePath());
        } catch (const std::exception &e) {
            error = messageOf(e);
        }
    }

    // Empty when the file or the key is absent.
    QString value(const QString &key) const { return file ? file->value(key) : QString(); }

    // Present only when the load succeeded. The checks use it to tell a read file from an absent
    // or unreadable one.
    std::optional<PropertiesFile> file;
    QString error;
};

// An absent file gives the defaults. The read time-out becomes the smaller of the file's value and
// webTimeout: a file value of 30 s becomes the default 10 s, while a 5 s value stays as it is.
TWebConfig checkWebConfig(const Settings &web, std::chrono::milliseconds webTimeout)
{
    TWebConfig config = web.file ? TWebConfig::Read(*web.file) : TWebConfig();
    config.ReadTimeout = std::min(config.ReadTimeout, webTimeout);
    return config;
}

// The equipment row of the store, which the terminal uses once it has one.
struct StoredEquipment {
    // 0 only until the database check fills in the first row.
    qint64 id = 0;
    QString apiKey;
};

// What the checks look at, read once, as the terminal would read it.
struct Folder {
    // Members are built in declaration order, so web is already read when this initialiser reads
    // it. webConfig must stay declared after web.
    explicit Folder(std::chrono::milliseconds webTimeout) : webConfig(checkWebConfig(web, webTimeout)) {}

    Settings ticket{TTicketConfig::FileName};
    Settings web{TWebConfig::FileName};
    Settings logs{"Logs.properties"};
    // An absent or unreadable file gives a configuration built from an empty PropertiesFile.
    TTicketConfig config{ticket.file.value_or(PropertiesFile(QString()))};
    TWebConfig webConfig;
    // Set by the database check when the store opens.
    mutable std::optional<StoredEquipment> equipment;
};

// The web resources take the process's web settings: the folder's, while the check runs.
class FolderWebConfig {
public:
    // The destructor clears the instance, so the folder's settings last only as long as this
    // object. Copying is deleted so that only one object clears it.
    explicit FolderWebConfig(const TWebConfig &config) { TWebConfig::SetInstance(config); }
    ~FolderWebConfig() { TWebConfig::SetInstance(std::nullopt); }
    FolderWebConfig(const FolderWebConfig &) = delete;
    FolderWebConfig &operator=(const FolderWebConfig &) = delete;
};

// passed and failed leave subject empty; CheckTicketFolder fills it in from the Checks table.
FolderCheckLine passed(const QString &detail)
{
    return {true, false, {}, detail};
}

FolderCheckLine failed(const QString &detail)
{
    return {false, false, {}, detail};
}

// A readable file passes; an absent one passes with what the terminal does without it,
// unless the terminal needs it.
FolderCheckLine settingsFile(const Settings &settings, bool required, const QString &whenAbsent)
{
    // An unreadable file fails even when it is optional, before its absence is considered.
    if (!settings.error.isEmpty())
        return failed(settings.error);
    if (!settings.file)
        return required ? failed(QStringLiteral("não encontrado; ") + whenAbsent)
                        : passed(QStringLiteral("ausente; ") + whenAbsent);
    return passed(QStringLiteral("lido"));
}

FolderCheckLine ticketSettings(const Folder &folder)
{
    return settingsFile(folder.ticket, true, QStringLiteral("o terminal não inicia sem ele"));
}

FolderCheckLine webSettings(const Folder &folder)
{
    FolderCheckLine line =
        settingsFile(folder.web, false,
                     QStringLiteral("valem os padrões: Web.Host vazio, Web.Port 0, Web.AppPath vazio e a "
                                    "Web.ServiceKey embutida"));
    // Only a file that was read has its port checked; an absent file keeps the passing line.
    if (!folder.web.file)
        return line;
    // The terminal reads a port that is no number as 0 and keeps only the low 16 bits of one too large.
    const QString port = folder.web.value(QStringLiteral("Web.Port"));
    if (port.isEmpty())
        return failed(QStringLiteral("Web.Port não informada"));
    bool number = false;
    // "8080" passes. "abc" fails because number stays false, and "70000" fails because it is above
    // the range.
    const int value = port.toInt(&number);
    if (!number || value < 1 || value > 65535)
        return failed(QStringLiteral("Web.Port \"%1\" não é uma porta (1 a 65535)").arg(port));
    return line;
}

FolderCheckLine logSettings(const Folder &folder)
{
    FolderCheckLine line = settingsFile(folder.logs, false,
                                        QStringLiteral("o terminal o cria com os valores padrão, com o log em Logs/Logs.txt"));
    if (folder.logs.file) {
        // Only a file that was read is judged; an absent one keeps its passing line.
        if (const QString problem = LogSettingsProblem(*folder.logs.file); !problem.isEmpty())
            return failed(problem + QStringLiteral("; o terminal não grava o log"));
    }
    return line;
}

// Reads only, and probes a write transaction without writing: the terminal upgrades an old
// schema itself; the check changes nothing.
FolderCheckLine database(const Folder &folder)
{
    const QString path = AppPaths::file(QStringLiteral("QuilTicket.db"));
    if (!QFileInfo(path).isFile())
        return failed(QStringLiteral("não encontrado; quil-ticket-admin init prepara a pasta"));
    // Names which key opened the store, never the key itself.
    const QString key = folder.ticket.value(QStringLiteral("Ticket.DatabaseKey")).isEmpty()
        ? QStringLiteral("a chave padrão")
        : QStringLiteral("a chave de Ticket.DatabaseKey");
    // What the file's bytes show, for a store the engine refuses or finds damaged.
    const auto fileProblem = [&] {
        // Computed only when needed: after the open throws, or when the store shows damage or
        // missing tables. The last argument tells whether the default key is in use.
        return StoreFileProblem(path, InspectStoreFile(path, TicketDatabaseKey().toUtf8()),
                                folder.ticket.value(QStringLiteral("Ticket.DatabaseKey")).isEmpty());
    };
    QStringList problems;
    QStringList missingTables;
    QStringList missing;
    try {
        // Opens read-only, so this check never changes the file.
        auto backend = std::make_unique<SqliteBackend>(path, TicketDatabaseKey(), SqliteBackend::Mode::ReadOnly);
        // The reference outlives the move below because db now owns the same backend object, and
        // db lives until the end of this try block.
        SqliteBackend &engine = *backend;
        SqlConnection db(std::move(backend));
        db.connect();
        problems = engine.integrityProblems();
        for (const QString &table : TicketBaseTables()) {
            // A count of 0 marks the table as missing.
            if (!db.asInteger(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?"),
                              {table}))
                missingTables << table;
        }
        // Upgrades and the equipment row are read only from an intact store that has every table.
        // Otherwise equipment stays empty, and later checks fall back to Ticket.ApiKey.
        if (problems.isEmpty() && missingTables.isEmpty()) {
            missing = MissingTicketUpgrades(db);
            RowIterator rows = db.asIterator(QStringLiteral("SELECT EQP_ID, EQP_APIKEY FROM EQUIPAMENTO ORDER BY EQP_ID"));
            // Takes the row with the smallest EQP_ID.
            if (rows.hasNext())
                folder.equipment = StoredEquipment{rows.field(0).asInteger(), rows.field(1).asString()};
        }
    } catch (const std::exception &e) {
        // Prefers what the file's bytes show over the engine's message.
        const QString problem = fileProblem();
        return failed(problem.isEmpty() ? QStringLiteral("não abre com %1: %2").arg(key, messageOf(e)) : problem);
    }
    // Reports in a fixed order: what the bytes show, then damage, then missing tables, then
    // refused writes, then an outdated schema.
    if (!problems.isEmpty() || !missingTables.isEmpty()) {
        if (const QString problem = fileProblem(); !problem.isEmpty())
            return failed(problem);
    }
    if (!problems.isEmpty()) {
        // Shows at most three problems: with five, only the first three appear, joined by "; ".
        return failed(QStringLiteral("abre com %1, mas está danificado (%2); o terminal não o abre. Não apague o arquivo: "
                                     "copie a pasta e chame o suporte técnico")
                          .arg(key, problems.mid(0, 3).join(QStringLiteral("; "))));
    }
    if (!missingTables.isEmpty()) {
        return failed(QStringLiteral("abre com %1, mas não tem as tabelas do terminal (falta %2); o terminal não o abre")
                          .arg(key, missingTables.join(QStringLiteral(", "))));
    }
    try {
        // Runs only on an intact store that has every table, after the read-only connection above
        // has closed.
        SqliteBackend::probeWrite(path, TicketDatabaseKey());
    } catch (const std::exception &e) {
        return failed(QStringLiteral("abre com %1, mas não aceita gravação: %2").arg(key, messageOf(e)));
    }
    if (!missing.isEmpty()) {
        return failed(QStringLiteral("abre com %1, mas o esquema não está atualizado (falta %2); o terminal o "
                                     "atualiza ao iniciar")
                          .arg(key, missing.join(QStringLiteral(", "))));
    }
    return passed(QStringLiteral("abre com %1; íntegro, aceita gravação; esquema atualizado").arg(key));
}

// The sale screen refuses to start without an installed printer, even with ticket printing off.
FolderCheckLine printer(const Folder &folder)
{
    // requireReady signals failure with EPrinterException. Any other exception falls through to
    // the catch in CheckTicketFolder, which still turns it into a failed line.
    const QString name = folder.config.Printer();
    try {
        Printers::requireReady(name);
    } catch (const EPrinterException &e) {
        return failed(e.message());
    }
    QString detail = QStringLiteral("\"%1\" instalada e pronta").arg(Printers::find(name));
    if (folder.config.IsDisabledPrinting())
        detail += QStringLiteral("; a impressão de tickets está desligada (Ticket.ImpressaoDesabilitada)");
    return passed(detail);
}

// Margins that leave no room for the ticket refuse every sale.
FolderCheckLine margins(const Folder &folder)
{
    const TTicketConfig &c = folder.config;
    // QMarginsF takes left, top, right, bottom, so the order of the settings matters here.
    const QString problem =
        TicketMarginsProblem(QMarginsF(c.MargemEsquerda(), c.MargemTopo(), c.MargemDireita(), c.MargemBase()));
    return problem.isEmpty() ? passed(QStringLiteral("a ficha cabe entre elas")) : failed(problem);
}

FolderCheckLine webService(const Folder &folder)
{
    if (folder.webConfig.Host.trimmed().isEmpty())
        return failed(QStringLiteral("endereço não configurado (Web.Host em QuilWeb.properties)"));
    const QString address = folder.webConfig.BaseUrl();
    // A failed exchange (refused, no answer in time, cut short) reaches the line with its own message.
    const long status = HttpClient(folder.webConfig).get(QStringLiteral("/rest/status")).status;
    // Other codes fall to default: 503 gives "erro interno (503)", while 403 gives "respondeu 403
    // ao status".
    switch (status) {
    case 200: return passed(address + QStringLiteral(" responde"));
    case 401:
        return failed(address + QStringLiteral(" recusou a chave do serviço (401): confira Web.ServiceKey em QuilWeb.properties"));
    case 404:
        return failed(address + QStringLiteral(" não tem o serviço de status (404): confira Web.Host, Web.Port e Web.AppPath"));
    default:
        if (status >= 500)
            return failed(address + QStringLiteral(" respondeu com erro interno (%1): o serviço web está com problema").arg(status));
        return failed(address + QStringLiteral(" respondeu %1 ao status").arg(status));
    }
}

// The key the terminal will use: its stored equipment row's once it has one, the setting's
// before. Only a record that carries that key (or an id) shows the service knows it.
FolderCheckLine equipamento(const Folder &folder)
{
    const bool stored = folder.equipment.has_value();
    // Once the store has an equipment row, its key replaces Ticket.ApiKey.
    const QString key = stored ? folder.equipment->apiKey : folder.ticket.value(QStringLiteral("Ticket.ApiKey"));
    const QString which = stored ? QStringLiteral("a chave do equipamento %1 gravada no banco").arg(folder.equipment->id)
                                 : QStringLiteral("a chave de Ticket.ApiKey");
    if (key.isEmpty())
        return failed(stored ? QStringLiteral("o equipamento %1 do banco não tem chave").arg(folder.equipment->id)
                             : QStringLiteral("chave não configurada"));
    // A server-mode terminal takes its row from the server database and is checked there.
    if (folder.ticket.file && !folder.config.IsWebConnection()
        && !TServerConfig::Load(AppPaths::file(QString::fromLatin1(TServerConfig::FileName))).Database.trimmed().isEmpty())
        return passed(QStringLiteral("%1 é conferida no servidor local (linha \"Servidor local\")").arg(which));
    if (folder.webConfig.Host.trimmed().isEmpty())
        return failed(QStringLiteral("não verificada: o endereço do serviço web não está configurado"));
    // The resource reaches the service through the web settings installed by FolderWebConfig.
    const std::optional<TEquipamentoDTO> found = EquipamentoResource()->Find(key);
    // A record with a positive id passes even when its key differs: an id of 3 passes, but an id
    // of 0 with another key fails, as does no record at all.
    if (!found || (found->apikey != key && found->id <= 0))
        return failed(QStringLiteral("o serviço web não conhece %1").arg(which));
    return passed(QStringLiteral("o serviço web conhece %1: equipamento %2, \"%3\"").arg(which).arg(found->id).arg(found->nome));
}

// Only in server mode; the web mode never opens it.
FolderCheckLine serverStore(const Folder &folder)
{
    // Without the ticket file the mode is unknown, so the line passes as unchecked.
    if (!folder.ticket.file)
        return passed(QStringLiteral("não verificado: o modo de sincronização vem de QuilTicket.properties"));
    if (folder.config.IsWebConnection())
        return passed(QStringLiteral("não usado: o terminal sincroniza com o serviço web (Ticket.Conexao)"));
    // The key the terminal uses: its stored row's, or the setting's until its first
    // synchronisation takes the row from the server.
    const bool fresh = !folder.equipment.has_value();
    const ServerCheck check = CheckServerStore(AppPaths::file(QString::fromLatin1(TServerConfig::FileName)),
                                               fresh ? folder.ticket.value(QStringLiteral("Ticket.ApiKey"))
                                                     : folder.equipment->apiKey,
                                               fresh);
    return check.ok ? passed(check.detail) : failed(check.detail);
}

FolderCheckLine warning(const QString &subject, const QString &detail)
{
    // Unlike passed and failed, sets its own subject, since warning lines do not come from the
    // Checks table.
    return {true, true, subject, detail};
}

// Settings that hold keys or passwords, and the store with its log files: for their owner
// only.
std::vector<FolderCheckLine> openFiles()
{
    std::vector<FolderCheckLine> lines;
    // The settings files and the store with its WAL, shared-memory and journal companions.
    for (const char *name : {TTicketConfig::FileName, TWebConfig::FileName, TServerConfig::FileName, "QuilTicket.db",
                             "QuilTicket.db-wal", "QuilTicket.db-shm", "QuilTicket.db-journal"}) {
        const QString path = AppPaths::file(QLatin1String(name));
        struct stat info {};
        // lstat does not follow links: missing files, symbolic links and anything that is not a
        // regular file are skipped.
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        // Only group and other read and write bits count, never execute. Mode 0644 leaves 044 and
        // warns "ler"; mode 0664 adds a write bit and warns "ler ou alterar".
        const mode_t others = info.st_mode & (S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH);
        if (others == 0)
            continue;
        const bool write = others & (S_IWGRP | S_IWOTH);
        lines.push_back(warning(
            QStringLiteral("Permissões (%1)").arg(QLatin1String(name)),
            QStringLiteral("outros usuários podem %1 o arquivo (modo %2); deixe-o só para o dono: chmod 600 \"%3\"")
                .arg(write ? QStringLiteral("ler ou alterar") : QStringLiteral("ler"),
                     QString::number(info.st_mode & 0777, 8), path)));
    }
    return lines;
}

// Secrets built into the program are the same in every copy of it.
std::vector<FolderCheckLine> builtInSecrets(const Folder &folder)
{
    std::vector<FolderCheckLine> lines;
    // Warns about the database key only when the store file exists.
    if (QFileInfo(AppPaths::file(QStringLiteral("QuilTicket.db"))).isFile() && IsBuiltInDatabaseKey(TicketDatabaseKey()))
        lines.push_back(warning(QStringLiteral("Chave do banco (Ticket.DatabaseKey)"),
                                QStringLiteral("o banco usa a chave embutida no programa, a mesma em toda instalação: "
                                               "quem copiar o arquivo consegue abri-lo")));
    // Compares with a default-constructed TWebConfig's key, and only when a web host is set.
    if (!folder.webConfig.Host.trimmed().isEmpty() && folder.webConfig.ServiceKey == TWebConfig().ServiceKey)
        lines.push_back(warning(QStringLiteral("Chave do serviço (Web.ServiceKey)"),
                                QStringLiteral("o terminal usa a chave de serviço embutida no programa, a mesma em toda "
                                               "instalação; combine uma chave própria com o serviço web e informe-a "
                                               "em QuilWeb.properties")));
    // The server password matters only in server mode with a ticket file that was read.
    if (folder.ticket.file && folder.config.IsServerConnection()) {
        const TServerConfig server = TServerConfig::Load(AppPaths::file(QLatin1String(TServerConfig::FileName)));
        if (server.Password == TServerConfig().Password)
            lines.push_back(warning(QStringLiteral("Senha do servidor (Server.Password)"),
                                    QStringLiteral("o terminal usa a senha embutida no programa, a mesma em toda "
                                                   "instalação; troque a senha do banco do servidor e informe-a em "
                                                   "QuilServer.properties")));
    }
    return lines;
}

struct Check {
    const char *subject; // UTF-8
    // Each check gets the shared Folder and returns a line with an empty subject.
    FolderCheckLine (*run)(const Folder &);
};

// In the order a technician sets a terminal up.
const Check Checks[] = {
    {"QuilTicket.properties", ticketSettings},
    {"QuilWeb.properties", webSettings},
    {"Logs.properties", logSettings},
    {"Banco de dados (QuilTicket.db)", database},
    {"Impressora (Ticket.Printer)", printer},
    {"Serviço web", webService},
    {"Equipamento (Ticket.ApiKey)", equipamento},
    {"Margens da impressão (Ticket.Margem...)", margins},
    {"Servidor local (QuilServer.properties)", serverStore},
};

} // namespace

QString FolderCheckLine::text() const
{
    // A failure shows FALHA even if warning is set. "OK    " is padded to the six characters of
    // "FALHA " and "AVISO ", so the subjects line up.
    const QString mark = !ok ? QStringLiteral("FALHA ") : warning ? QStringLiteral("AVISO ") : QStringLiteral("OK    ");
    return mark + subject + QStringLiteral(": ") + detail;
}

std::vector<FolderCheckLine> CheckTicketFolder(const QString &folder,
                                               const std::function<void(const FolderCheckLine &)> &onLine,
                                               std::chrono::milliseconds webTimeout)
{
    const QFileInfo info(folder);
    // A missing folder, or one that is a file, yields this single line and runs no checks.
    if (!info.isDir()) {
        FolderCheckLine line =
            failed(info.exists() ? QStringLiteral("%1 não é uma pasta").arg(folder)
                                 : QStringLiteral("%1 não existe; quil-ticket-admin init prepara a pasta").arg(folder));
        line.subject = QStringLiteral("Pasta do terminal");
        if (onLine)
            onLine(line);
        return {line};
    }
    // Declared first so it is destroyed last: the settings and the web instance are released while
    // AppPaths still points at the folder.
    const ScopedAppDir scope(folder);
    const Folder settings(webTimeout);
    const FolderWebConfig web(settings.webConfig);
    std::vector<FolderCheckLine> lines;
    for (const Check &check : Checks) {
        FolderCheckLine line;
        try {
            // A throwing check becomes a failed line with the exception's message, so every entry
            // in Checks always yields exactly one line.
            line = check.run(settings);
        } catch (const std::exception &e) {
            line = failed(messageOf(e));
        }
        // Always overwrites the subject with the table's, whatever the check returned.
        line.subject = QString::fromUtf8(check.subject);
        if (onLine)
            onLine(line);
        lines.push_back(std::move(line));
    }
    std::vector<FolderCheckLine> warnings = openFiles();
    // If builtInSecrets throws, none of its warnings are added, but the permission warnings stay.
    try {
        for (FolderCheckLine &line : builtInSecrets(settings))
            warnings.push_back(std::move(line));
    } catch (const std::exception &) {
        // a settings file the lines above already reported as unreadable
    }
    // Warnings reach onLine only after every check's line has.
    for (FolderCheckLine &line : warnings) {
        if (onLine)
            onLine(line);
        lines.push_back(std::move(line));
    }
    return lines;
}

} // namespace quil
