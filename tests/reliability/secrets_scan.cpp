// Run after the whole test suite: no file the suite left behind (kept terminal folders with
// their logs, settings and stores, stray temporary files, rendered artifacts) holds the
// database key, the service key or the server password anywhere but as the value of its own
// setting; no settings file that holds them and no terminal store (with its log files) can
// be read or changed by other users; and the terminal's program holds no way to the update's
// private key.
//
//   quil-secrets-scan --terminal PROGRAM ROOT...
//
// The secrets are the built-in defaults and every value the kept settings files give them.
// Findings name the file and the setting, never the value.

#include "base/app_paths.h"
#include "server/server_config.h"
#include "shell/properties_file.h"
#include "ticket/store/ticket_database.h"
#include "web/config.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>
#include <map>
#include <set>
#include <sys/stat.h>

using namespace quil;

namespace {

// Setting name -> the values it has held.
using Secrets = std::map<QString, std::set<QString>>;

const QString DatabaseKey = QStringLiteral("Ticket.DatabaseKey");
const QString ServiceKey = QStringLiteral("Web.ServiceKey");
const QString ServerPassword = QStringLiteral("Server.Password");

// Shorter values are test placeholders ("abc") that any text may hold by chance.
constexpr int ShortestSecret = 6;

Secrets defaults()
{
    QTemporaryDir empty;
    AppPaths::setDir(empty.path());
    return {{DatabaseKey, {TicketDatabaseKey()}},
            {ServiceKey, {TWebConfig{}.ServiceKey}},
            {ServerPassword, {TServerConfig{}.Password}}};
}

std::optional<PropertiesFile> settingsAt(const QString &path)
{
    if (!path.endsWith(QLatin1String(".properties"), Qt::CaseInsensitive))
        return std::nullopt;
    try {
        return PropertiesFile::load(path);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

QStringList filesUnder(const QStringList &roots)
{
    QStringList files;
    for (const QString &root : roots) {
        QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
    }
    return files;
}

// Settings files with keys or passwords, and the terminal store with its log files.
bool isPrivate(const QString &path)
{
    static const QStringList names = {QStringLiteral("QuilTicket.properties"), QStringLiteral("QuilWeb.properties"),
                                      QStringLiteral("QuilServer.properties"), QStringLiteral("QuilTicket.db"),
                                      QStringLiteral("QuilTicket.db-wal"),     QStringLiteral("QuilTicket.db-shm"),
                                      QStringLiteral("QuilTicket.db-journal")};
    return names.contains(QFileInfo(path).fileName(), Qt::CaseInsensitive);
}

// The permission bits of a file (0644); 0 when it cannot be read.
mode_t permissionsOf(const QString &path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 0777;
}

QByteArray utf16(const QString &text)
{
    return QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QString terminal;
    if (args.size() >= 2 && args.first() == QLatin1String("--terminal")) {
        terminal = args.at(1);
        args = args.mid(2);
    }
    QTextStream out(stdout);
    const QStringList files = filesUnder(args);

    Secrets secrets = defaults();
    for (const QString &path : files)
        if (const auto settings = settingsAt(path))
            for (auto &[name, values] : secrets)
                if (const QString value = settings->value(name); value.size() >= ShortestSecret)
                    values.insert(value);

    int findings = 0;
    const auto found = [&](const QString &what) {
        ++findings;
        out << "FOUND " << what << Qt::endl;
    };
    int privateFiles = 0;
    for (const QString &path : files) {
        if (isPrivate(path)) {
            ++privateFiles;
            const mode_t mode = permissionsOf(path);
            if (mode & (S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH))
                found(QStringLiteral("%1: other users can read or change it (mode %2)").arg(path, QString::number(mode, 8)));
        }
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = file.readAll();
        const auto settings = settingsAt(path);
        for (const auto &[name, values] : secrets) {
            for (const QString &value : values) {
                int allowed = 0;
                if (settings && settings->value(name) == value)
                    allowed = 1; // its own setting, once
                const qsizetype times = bytes.count(value.toUtf8()) + bytes.count(utf16(value));
                if (times > allowed)
                    found(QStringLiteral("%1: a value of %2 outside its own setting").arg(path, name));
            }
        }
    }

    // The key pair's tool writes the private key under this name; the terminal never opens it.
    if (!terminal.isEmpty()) {
        QFile program(terminal);
        if (!program.open(QIODevice::ReadOnly)) {
            found(QStringLiteral("%1: cannot be read").arg(terminal));
        } else {
            const QByteArray bytes = program.readAll();
            for (const char *mark : {"update_private_key", "PRIVATE KEY-----"})
                if (bytes.contains(mark))
                    found(QStringLiteral("%1 holds \"%2\"").arg(terminal, QLatin1String(mark)));
        }
    }

    int values = 0;
    for (const auto &[name, set] : secrets)
        values += int(set.size());
    out << "secrets scan: " << files.size() << " files (" << privateFiles << " settings and store files), " << values
        << " secret values, " << findings << " findings" << Qt::endl;
    return findings == 0 && !files.isEmpty() ? 0 : 1;
}
