#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace quil::test {

// A fresh, empty terminal folder for one test; AppPaths points at it while it lives.
class TempTerminal {
public:
    TempTerminal();
    ~TempTerminal();
    TempTerminal(const TempTerminal &) = delete;
    TempTerminal &operator=(const TempTerminal &) = delete;

    QString dir() const { return m_dir.path(); }
    QString file(const QString &name) const;
    // A new file is for its owner only (0600); an existing one keeps its permissions.
    void write(const QString &name, const QByteArray &bytes) const;
    QByteArray read(const QString &name) const;

private:
    QTemporaryDir m_dir;
    QString m_previous;
};

} // namespace quil::test
