#include "shell/single_instance.h"

namespace quil {

SingleInstance::SingleInstance(const QString &folder)
    : m_lock(QDir(folder).filePath(QLatin1String(LockName)))
{
    // Only a dead owner makes the lock stale, never its age.
    m_lock.setStaleLockTime(0);
}

bool SingleInstance::tryAcquire()
{
    return m_lock.tryLock(0);
}

} // namespace quil
