#pragma once

#include <QString>

namespace quil {

// The terminal folder: settings files, the database, logs and "Temp" live here.
// By default the executable's folder; tests point it at a temporary folder.
class AppPaths {
public:
    static QString dir();
    static void setDir(const QString &dir);
    // Full path of a file (or folder) in the terminal folder.
    static QString file(const QString &name);
};

// Points AppPaths at a folder while it lives, then back where it pointed before: the
// terminal's own code (settings, database, key lookup) then acts on that folder.
class ScopedAppDir {
public:
    explicit ScopedAppDir(const QString &dir) : m_previous(AppPaths::dir()) { AppPaths::setDir(dir); }
    ~ScopedAppDir() { AppPaths::setDir(m_previous); }
    ScopedAppDir(const ScopedAppDir &) = delete;
    ScopedAppDir &operator=(const ScopedAppDir &) = delete;

private:
    QString m_previous;
};

} // namespace quil
