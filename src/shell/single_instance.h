#pragma once

#include <QDir>
#include <QLockFile>
#include <QString>

namespace quil {

// One running terminal per machine: a lock file "QuilTicket" in the system's temporary folder,
// held while the program runs. The lock of a copy that crashed is taken over; a running copy
// keeps its lock however long it runs.
class SingleInstance {
public:
    static constexpr const char *LockName = "QuilTicket";

    explicit SingleInstance(const QString &folder = QDir::tempPath());
    // False when another running copy holds the lock.
    bool tryAcquire();

private:
    QLockFile m_lock;
};

} // namespace quil
