/*
 * Reads the server settings from the properties file and keeps one process-wide copy, loaded on
 * the first Instance() call. Read starts from the struct's defaults: user, password and time-outs
 * keep them unless the file gives a usable value, while database and charset are taken as the file
 * gives them.
 */
#include "server/server_config.h"

#include "base/app_paths.h"
#include "shell/properties_file.h"

namespace quil {

namespace {

static_assert(sizeof("qU1lFb24x") == 10, "the built-in password has 9 characters");

// Example: " 30 " gives 30; "0", "-5" or "abc" give the fallback.
int seconds(const PropertiesFile &file, const char *key, int fallback)
{
    bool ok = false;
    const int value = file.value(QLatin1String(key)).trimmed().toInt(&ok);
    return ok && value > 0 ? value : fallback;
}

std::optional<TServerConfig> &instance()
{
    static std::optional<TServerConfig> config;
    return config;
}

} // namespace

TServerConfig TServerConfig::Load(const QString &path)
{
    const std::optional<PropertiesFile> file = PropertiesFile::loadIfExists(path);
    return file ? Read(*file) : TServerConfig();
}

TServerConfig TServerConfig::Read(const PropertiesFile &file)
{
    TServerConfig config;
    config.Database = file.value(QStringLiteral("Server.Database"));
    // A blank user keeps the default login.
    if (const QString user = file.value(QStringLiteral("Server.User")).trimmed(); !user.isEmpty())
        config.User = user;
    config.Charset = file.value(QStringLiteral("Server.Charset")).trimmed();
    // Tested with contains rather than for emptiness, so a key present with an empty value sets an
    // empty password instead of keeping the default.
    if (file.contains(QStringLiteral("Server.Password")))
        config.Password = file.value(QStringLiteral("Server.Password"));
    config.ConnectTimeout = seconds(file, "Server.ConnectTimeout", DefaultConnectTimeout);
    config.StallTimeout = seconds(file, "Server.StallTimeout", DefaultStallTimeout);
    return config;
}

QString TServerConfig::FilePath()
{
    return AppPaths::file(QString::fromLatin1(FileName));
}

const TServerConfig &TServerConfig::Instance()
{
    if (!instance())
        instance() = Load(FilePath());
    return *instance();
}

void TServerConfig::SetInstance(std::optional<TServerConfig> config)
{
    // std::nullopt empties the store, so the next Instance() reads the file again.
    instance() = std::move(config);
}

} // namespace quil
