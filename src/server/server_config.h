#pragma once

#include <QString>
#include <optional>

namespace quil {

class PropertiesFile;

// Where the server database is, from QuilServer.properties: "Server.Database" (a file path
// for the embedded engine, or "host:path" / "host/port:path" for a Firebird server; empty
// when the file or the key is missing), "Server.User" and "Server.Password" (the database
// login; the password is never logged or shown), "Server.Charset" (FirebirdBackend),
// "Server.ConnectTimeout" and "Server.StallTimeout" (seconds to wait for the server to
// accept a connection, and for its reply to any request; a missing, non-numeric or
// non-positive value takes the default). Read once, never written here: only the setup
// dialog stores a path.
struct TServerConfig {
    static constexpr const char *FileName = "QuilServer.properties";
    static constexpr const char *DefaultUser = "SYSDBA";
    static constexpr int DefaultConnectTimeout = 10;
    static constexpr int DefaultStallTimeout = 60;

    QString Database;
    QString User = QString::fromLatin1(DefaultUser);
    QString Password = QString::fromLatin1(DefaultPassword);
    int ConnectTimeout = DefaultConnectTimeout;
    int StallTimeout = DefaultStallTimeout;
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
