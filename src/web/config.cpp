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

TWebConfig TWebConfig::Load(const QString &path)
{
    TWebConfig config;
    const std::optional<PropertiesFile> file = PropertiesFile::loadIfExists(path);
    if (!file)
        return config;
    config.Host = file->value(QStringLiteral("Web.Host"));
    config.Port = static_cast<quint16>(file->value(QStringLiteral("Web.Port")).toInt());
    config.AppPath = file->value(QStringLiteral("Web.AppPath"));
    if (const QString key = file->value(QStringLiteral("Web.ServiceKey")); !key.isEmpty())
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
