/*
 * Enforces one running copy per machine and per terminal folder with two QLockFile locks, taking
 * the machine lock before the folder lock. SingleInstance::tryAcquire unlocks the machine lock
 * again when the folder lock fails. When the folder lock fails for a reason other than a live
 * holder, writeError writes a probe file into the folder, and its errno chooses between the
 * Portuguese full-disk text and the general write-error text.
 */
#include "shell/single_instance.h"

#include <QCoreApplication>
#include <QFile>

#include <QDir>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace quil {

namespace {

// What writing a small file into the folder fails with (errno), or 0. Qt's lock file does
// not tell a full disk from any other failure.
int writeError(const QString &folder)
{
    const QByteArray probe = QFile::encodeName(QDir(folder).filePath(QStringLiteral(".QuilTicket.probe.%1")
                                                                         .arg(QCoreApplication::applicationPid())));
    // The name carries the pid, so two copies starting at once never write the same probe file.
    const int fd = ::open(probe.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno;
    const char block[4096] = {};
    int error = 0;
    // A short write that leaves errno at 0 is still reported, as a full disk; a failing fsync is
    // reported with its own errno.
    if (::write(fd, block, sizeof block) != ssize_t(sizeof block))
        error = errno != 0 ? errno : ENOSPC;
    else if (::fsync(fd) != 0)
        error = errno;
    ::close(fd);
    ::unlink(probe.constData());
    return error;
}

} // namespace

TerminalFolderLock::TerminalFolderLock(const QString &folder)
    : m_folder(folder)
    , m_lock(QDir(folder).filePath(QLatin1String(FileName)))
{
    // Only a dead owner makes the lock stale, never its age.
    m_lock.setStaleLockTime(0);
}

bool TerminalFolderLock::tryAcquire()
{
    m_failure.clear();
    if (m_lock.tryLock(0))
        return true;
    // LockFailedError means another live process holds the lock; that is the plain busy case and
    // leaves m_failure empty.
    if (m_lock.error() == QLockFile::LockFailedError)
        return false;
    const int error = writeError(m_folder);
    if (error == ENOSPC || error == EDQUOT) {
        m_failure = QStringLiteral("O disco da pasta do terminal %1 está cheio: libere espaço no disco e tente de novo.")
                        .arg(QDir::toNativeSeparators(m_folder));
    } else {
        m_failure = QStringLiteral("Não foi possível gravar na pasta do terminal %1 (%2).")
                        .arg(QDir::toNativeSeparators(m_folder),
                             error != 0 ? QString::fromLocal8Bit(std::strerror(error))
                                        : QStringLiteral("o arquivo de trava %1 não pôde ser criado")
                                              .arg(QLatin1String(FileName)));
    }
    return false;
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
