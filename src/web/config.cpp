/*
 * Builds the web service settings from a properties file and keeps one copy for the process:
 * Instance() reads the terminal folder's file on its first call and returns that same copy
 * afterwards, until SetInstance() replaces or clears it.
 */
#include "web/config.h"

#include "base/app_paths.h"
#include "shell/properties_file.h"

namespace quil {

namespace {

std::optional<TWebConfig> &instance()
{
    static std::optional<TWebConfig> config;
    return config;
}

} // namespace

QString TWebConfig::BaseUrl() const
{
    const qsizetype separator = Host.indexOf(QLatin1String("://"));
    const QString scheme = separator < 0 ? QStringLiteral("http") : Host.left(separator).toLower();
    const QString host = separator < 0 ? Host : Host.mid(separator + 3);
    return scheme + QStringLiteral("://") + host + QLatin1Char(':') + QString::number(Port) + AppPath;
}

TWebConfig TWebConfig::Load(const QString &path)
{
    const std::optional<PropertiesFile> file = PropertiesFile::loadIfExists(path);
    return file ? Read(*file) : TWebConfig();
}

TWebConfig TWebConfig::Read(const PropertiesFile &file)
{
    TWebConfig config;
    config.Host = file.value(QStringLiteral("Web.Host"));
    config.Port = static_cast<quint16>(file.value(QStringLiteral("Web.Port")).toInt());
    config.AppPath = file.value(QStringLiteral("Web.AppPath"));
    // An empty or missing entry keeps the built-in default key.
    if (const QString key = file.value(QStringLiteral("Web.ServiceKey")); !key.isEmpty())
        config.ServiceKey = key;
    config.UpdatePublicKey = file.value(QStringLiteral("Web.UpdatePublicKey")).trimmed();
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
