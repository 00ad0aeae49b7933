#pragma once

#include <QString>
#include <optional>

namespace quil {

class PropertiesFile;

// Where the server database is, from QuilServer.properties: "Server.Database" (a file path
// for the embedded engine, or "host:path" / "host/port:path" for a Firebird server; empty
// when the file or the key is missing), "Server.User" and "Server.Password" (the database
// login; the password is never logged or shown), "Server.Charset" (FirebirdBackend). Read
// once, never written here: only the setup dialog stores a path.
struct TServerConfig {
    static constexpr const char *FileName = "QuilServer.properties";
    static constexpr const char *DefaultUser = "SYSDBA";

    QString Database;
    QString User = QString::fromLatin1(DefaultUser);
    QString Password = QString::fromLatin1(DefaultPassword);
    // "Server.Charset": the connection's character set; empty takes the database's own
    // (NONE as WIN1252).
    QString Charset;

    static TServerConfig Load(const QString &path);
    static TServerConfig Read(const PropertiesFile &file);
    // The settings file of the terminal folder.
    static QString FilePath();

    // The process's settings, read at the first call and kept until the program ends.
    static const TServerConfig &Instance();
    // Replaces them; std::nullopt makes the next Instance() read the file again (tests).
    static void SetInstance(std::optional<TServerConfig> config);

private:
    static constexpr const char *DefaultPassword = "qU1lFb24x";
};

} // namespace quil
