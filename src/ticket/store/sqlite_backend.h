#pragma once

#include "base/sql_backend.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>

struct sqlite3;

namespace quil {

// What SqliteBackend's Mode::OpenExisting verifies before it opens the file for writing.
struct SqliteVerification {
    // The engine's quick structural check of every page.
    bool quickCheck = false;
    // Tables without which the file is a damaged store, not an empty one.
    QStringList requiredTables;
};

// The terminal store's engine: an SQLCipher (encrypted SQLite) file.
//
// open() refuses anything but a usable database: a missing file (unless created), a wrong
// key, a file that is no database, a read-only file or folder all raise
// EQuilDBEngineException with the engine's message, and leave the file as it was. The
// connection runs in WAL mode with synchronous FULL (a committed sale survives a power
// cut), locking mode NORMAL and a private cache. Date/time values are bound as text in
// the SqlValue forms; Currency as a real number.
//
// Mode::Create makes a missing file for its owner only (0600); the engine gives its log and
// shared-memory files the database's mode.
//
// Mode::ReadOnly inspects an existing file and never writes it: no journal mode, no write
// lock, and no log or shared-memory files left beside a database nobody has open.
//
// Mode::OpenExisting first reads the file through a read-only connection: the key, the
// Verification asked for, and only then the read-write connection. A file that fails is
// left byte for byte as it was, its write-ahead log included.
//
// The errors a site can meet (disk full, I/O error, wrong key or no database, damaged,
// read-only, in use, cannot open) carry a Portuguese message that says what to do; the
// engine's own text goes to the log. Other errors keep the engine's text.
class SqliteBackend : public SqlBackend {
public:
    enum class Mode { OpenExisting, Create, ReadOnly };

    using Verification = SqliteVerification;

    SqliteBackend(QString path, QString key, Mode mode = Mode::OpenExisting, Verification verification = {});
    ~SqliteBackend() override;

    // The engine's full check of the open database (integrity_check, and SQLCipher's own
    // check of every page's authentication code where the engine has it): empty when sound,
    // otherwise what it found.
    QStringList integrityProblems();
    // Whether the existing database at `path` takes a write transaction now (begun and
    // rolled back, nothing written); throws EQuilDBEngineException with the reason.
    static void probeWrite(const QString &path, const QString &key);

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

    // A keyed connection in `mode` whose first page has been read.
    Handle connect(Mode mode) const;
    // For an existing file: the key derived once, for every connection to come.
    void deriveKey();
    void verify(sqlite3 *db) const;

    QString m_path;
    QByteArray m_key;
    QByteArray m_derivedKey; // empty: the engine derives m_key on each connection
    Mode m_mode;
    Verification m_verification;
    Handle m_db;
};

} // namespace quil
