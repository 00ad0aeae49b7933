#include "web/config.h"

#include "base/app_paths.h"

#include <QFile>
#include <QHash>
#include <QStringList>

namespace quil {

namespace {

// Entries of a name=value file, names in lower case; the first line of a name wins.
QHash<QString, QString> readProperties(const QString &path)
{
    QHash<QString, QString> entries;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return entries;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0 || line.trimmed().startsWith(QLatin1String("//")))
            continue;
        const QString name = line.left(eq).toLower();
        if (!entries.contains(name))
            entries.insert(name, line.mid(eq + 1));
    }
    return entries;
}

std::optional<TWebConfig> &instance()
{
    static std::optional<TWebConfig> config;
    return config;
}

} // namespace

TWebConfig TWebConfig::Load(const QString &path)
{
    const QHash<QString, QString> entries = readProperties(path);
    const auto value = [&](const char *name) { return entries.value(QString::fromLatin1(name).toLower()); };

    TWebConfig config;
    config.Host = value("Web.Host");
    config.Port = static_cast<quint16>(value("Web.Port").toInt());
    config.AppPath = value("Web.AppPath");
    if (const QString key = value("Web.ServiceKey"); !key.isEmpty())
        config.ServiceKey = key;
    return config;
}

const TWebConfig &TWebConfig::Instance()
{
    if (!instance())
        instance() = Load(AppPaths::file(QString::fromLatin1(FileName)));
    return *instance();
}

void TWebConfig::SetInstance(std::optional<TWebConfig> config)
{
    instance() = std::move(config);
}

} // namespace quil
