#pragma once

#include <QLockFile>
#include <QString>

namespace quil {

// The lock file "QuilTicket.lock" of a terminal folder: whoever holds it is the one process
// that works on the folder's database. The lock of a process that died is taken over; a
// running holder keeps it however long it runs.
class TerminalFolderLock {
public:
    static constexpr const char *FileName = "QuilTicket.lock";

    explicit TerminalFolderLock(const QString &folder);
    // False when another running process holds it (or the folder takes no lock file).
    bool tryAcquire();
    // After a failed tryAcquire: empty when another process holds the lock, otherwise why
    // the lock file could not be written, in Portuguese ("O disco ... está cheio").
    QString failure() const { return m_failure; }

private:
    QString m_folder;
    QLockFile m_lock;
    QString m_failure;
};

// One running terminal per machine, and never two on one terminal folder: a lock at a fixed
// machine-wide path (never taken from the environment, so a copy started with another
// TMPDIR still finds it) and the lock of the terminal folder, both held while the program
// runs.
class SingleInstance {
public:
    static constexpr const char *MachineLockPath = "/tmp/QuilTicket.lock";

    // `machineLock` other than the fixed path is for tests.
    explicit SingleInstance(const QString &terminalFolder,
                            const QString &machineLock = QString::fromLatin1(MachineLockPath));
    // True when this copy now holds both locks; false, holding neither, when another running
    // copy holds either.
    bool tryAcquire();

private:
    QLockFile m_machine;
    TerminalFolderLock m_folder;
};

} // namespace quil
