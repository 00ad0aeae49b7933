#include "shell/single_instance.h"

#include <QDir>

namespace quil {

TerminalFolderLock::TerminalFolderLock(const QString &folder)
    : m_lock(QDir(folder).filePath(QLatin1String(FileName)))
{
    // Only a dead owner makes the lock stale, never its age.
    m_lock.setStaleLockTime(0);
}

bool TerminalFolderLock::tryAcquire()
{
    return m_lock.tryLock(0);
}

SingleInstance::SingleInstance(const QString &terminalFolder, const QString &machineLock)
    : m_machine(machineLock)
    , m_folder(terminalFolder)
{
    m_machine.setStaleLockTime(0);
}

bool SingleInstance::tryAcquire()
{
    if (!m_machine.tryLock(0))
        return false;
    if (m_folder.tryAcquire())
        return true;
    m_machine.unlock();
    return false;
}

} // namespace quil
