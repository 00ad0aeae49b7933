/*
 * Keeps a process-wide folder override in a function-local static. While the override is empty,
 * dir() falls back to the executable's folder; setDir stores the path made absolute.
 */
#include "base/app_paths.h"

#include <QCoreApplication>
#include <QDir>

namespace quil {

namespace {
QString &overridden()
{
    static QString dir;
    return dir;
}
} // namespace

QString AppPaths::dir()
{
    if (!overridden().isEmpty())
        return overridden();
    return QCoreApplication::applicationDirPath();
}

void AppPaths::setDir(const QString &dir)
{
    overridden() = QDir(dir).absolutePath();
}

QString AppPaths::file(const QString &name)
{
    return QDir(dir()).filePath(name);
}

} // namespace quil
