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

} // namespace quil
