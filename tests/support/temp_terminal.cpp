#include "support/temp_terminal.h"

#include "base/app_paths.h"

#include <QDir>
#include <QFile>
#include <stdexcept>

namespace quil::test {

TempTerminal::TempTerminal()
    : m_previous(AppPaths::dir())
{
    if (!m_dir.isValid())
        throw std::runtime_error("cannot create a temporary terminal folder");
    AppPaths::setDir(m_dir.path());
}

TempTerminal::~TempTerminal()
{
    AppPaths::setDir(m_previous);
}

QString TempTerminal::file(const QString &name) const
{
    return QDir(m_dir.path()).filePath(name);
}

void TempTerminal::write(const QString &name, const QByteArray &bytes) const
{
    QFile f(file(name));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + name.toStdString());
}

QByteArray TempTerminal::read(const QString &name) const
{
    QFile f(file(name));
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + name.toStdString());
    return f.readAll();
}

} // namespace quil::test
