#pragma once

#include "base/sql_backend.h"

#include <QByteArray>
#include <QString>
#include <memory>

struct sqlite3;

namespace quil {

// The terminal store's engine: an SQLCipher (encrypted SQLite) file.
//
// open() refuses anything but a usable database: a missing file (unless created), a wrong
// key, a file that is no database, a read-only file or folder all raise
// EQuilDBEngineException with the engine's message, and leave the file as it was. The
// connection runs in WAL mode with synchronous FULL (a committed sale survives a power
// cut), locking mode NORMAL and a private cache. Date/time values are bound as text in
// the SqlValue forms; Currency as a real number.
//
// Mode::ReadOnly inspects an existing file and never writes it: no journal mode, no write
// lock, and no log or shared-memory files left beside a database nobody has open.
class SqliteBackend : public SqlBackend {
public:
    enum class Mode { OpenExisting, Create, ReadOnly };

    SqliteBackend(QString path, QString key, Mode mode = Mode::OpenExisting);
    ~SqliteBackend() override;

    void open() override;
    void close() noexcept override;
    bool isOpen() const override { return m_db != nullptr; }
    std::unique_ptr<SqlStatement> prepare(const QString &sql) override;
    void begin() override;
    void commit() override;
    void rollback() override;

private:
    struct Closer {
        void operator()(sqlite3 *db) const;
    };
    using Handle = std::unique_ptr<sqlite3, Closer>;

    QString m_path;
    QByteArray m_key;
    Mode m_mode;
    Handle m_db;
};

} // namespace quil
