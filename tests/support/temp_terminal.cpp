#include "support/temp_terminal.h"

#include "base/app_paths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <stdexcept>

namespace quil::test {

namespace {

// The suite's secrets scan runs after the folder is gone: what the program wrote here
// (settings, logs, stray files, the terminal store) is kept for it, with its permissions;
// server databases stay out.
void keepForTheSecretsScan([[maybe_unused]] const QString &dir)
{
#ifdef QUIL_TEST_TMP_ROOT
    const QString to = QStringLiteral(QUIL_TEST_TMP_ROOT "/kept/") + QFileInfo(dir).fileName();
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo file(it.next());
        const bool server = file.suffix().compare(QLatin1String("fdb"), Qt::CaseInsensitive) == 0;
        if (server || file.size() > 4 * 1024 * 1024)
            continue;
        const QString target = to + QLatin1Char('/') + QDir(dir).relativeFilePath(file.filePath());
        QDir().mkpath(QFileInfo(target).path());
        QFile::copy(file.filePath(), target);
    }
#endif
}

} // namespace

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
    keepForTheSecretsScan(m_dir.path());
}

QString TempTerminal::file(const QString &name) const
{
    return QDir(m_dir.path()).filePath(name);
}

void TempTerminal::write(const QString &name, const QByteArray &bytes) const
{
    // Created for its owner only, as the installation makes settings and stores: the suite's
    // secrets scan finds any such file that others can read.
    QFile f(file(name));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate, QFile::ReadOwner | QFile::WriteOwner)
        || f.write(bytes) != bytes.size())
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
