#pragma once

#include "base/sql_backend.h"

#include <QString>
#include <chrono>
#include <memory>

namespace Firebird {
class FbException;
class IAttachment;
class IProvider;
class IStatus;
class ITransaction;
class ThrowStatusWrapper;
} // namespace Firebird

namespace quil {

class FirebirdWatchdog;

// How long a connection waits for a Firebird server: to connect (the TCP connection and
// the server's answer to the attach), and for the reply to any one request once connected.
// Past them the call fails with a Portuguese time-out message instead of waiting for ever.
struct FirebirdTimeouts {
    std::chrono::seconds connect{10};
    std::chrono::seconds stall{60};
};

// Holds one reference to a Firebird interface and releases it when dropped. An object
// ended the orderly way (close, free, commit, rollback, detach) is released by the engine
// with that call: its holder lets go of it with release() instead.
struct FirebirdRelease {
    template <class I>
    void operator()(I *iface) const noexcept
    {
        iface->release();
    }
};
template <class I>
using FirebirdRef = std::unique_ptr<I, FirebirdRelease>;

// Disposes a status wrapper together with the status it wraps.
struct FirebirdStatusDelete {
    void operator()(Firebird::ThrowStatusWrapper *status) const noexcept;
};
using FirebirdStatus = std::unique_ptr<Firebird::ThrowStatusWrapper, FirebirdStatusDelete>;

// The server store's engine: a Firebird database through the client library's object
// interface.
//
// A plain path ("/srv/quil/QUIL.FDB") opens the file with the embedded engine; a path
// with a host ("server:/srv/quil/QUIL.FDB", "server/3050:/srv/quil/QUIL.FDB") goes over
// the network to a Firebird server. The connection character set is `charset` (UTF8,
// WIN1252 or ISO8859_1; NONE means WIN1252), or when empty the database's own: UTF8 for a
// UTF8 database, WIN1252 for one of NONE (the legacy Windows clients' bytes), the set itself
// for WIN1252 and ISO8859_1. Texts of columns of NONE are read and written in it.
//
// Statements belong to the connection, not to a transaction: each run takes the current
// transaction (or a short one of its own when none was begun, committed as soon as the
// statement finished), so a prepared statement stays usable across transactions and a
// SELECT always sees what was committed before it ran. Transactions are read committed
// and wait at most LockTimeoutSeconds for a row another connection holds.
//
// Time-outs: a server that does not accept the connection within timeouts.connect, or
// leaves a request unanswered for timeouts.stall, fails the call (FirebirdWatchdog); the
// connection is then closed and a new one must be opened.
//
// Errors: the failures a site meets (wrong login, server down or unreachable, connection
// lost, database shut down, time-outs) read as a Portuguese sentence, the engine's own
// text goes to the log; other errors keep the engine's text.
//
// Values: NUMERIC/DECIMAL columns read and bind as Currency with no binary float on the
// way (more than 4 decimals are rounded to nearest); DATE, TIME and TIMESTAMP as QDate,
// QTime and local QDateTime; CHAR without its padding; blobs of sub-type TEXT as text,
// others (and OCTETS texts) as bytes.
class FirebirdBackend : public SqlBackend {
public:
    static constexpr int LockTimeoutSeconds = 10;

    FirebirdBackend(QString database, QString user, QString password, QString charset = {},
                    FirebirdTimeouts timeouts = {});
    ~FirebirdBackend() override;

    // Creates a new database file (of character set `charset`, UTF8 by default; page size
    // 8 KB). Refuses an existing one. Without forced writes the engine leaves flushing to the
    // system: only for throw-away databases (tests, benchmarks), never a site's.
    static void createDatabase(const QString &database, const QString &user, const QString &password,
                               bool forcedWrites = true, const QString &charset = QStringLiteral("UTF8"));

    void open() override;
    void close() noexcept override;
    bool isOpen() const override { return m_attachment != nullptr; }
    std::unique_ptr<SqlStatement> prepare(const QString &sql) override;
    void begin() override;
    void commit() override;
    void rollback() override;
    RowLimitSyntax rowLimitSyntax() const override { return RowLimitSyntax::Rows; }
    QString sequenceBlockSql(const QString &sequence) const override;

    const QString &database() const { return m_database; }
    // The engine's id of the connection character set (valid while open).
    unsigned charset() const { return m_charset; }

    // What statements work through; not part of the backend's interface.
    Firebird::IAttachment *attachment() const { return m_attachment.get(); }
    Firebird::ThrowStatusWrapper &status() const { return *m_status; }
    // The transaction begun by begin(), or nullptr.
    Firebird::ITransaction *transaction() const { return m_transaction.get(); }
    // A short transaction for a statement run outside begin()/commit().
    FirebirdRef<Firebird::ITransaction> startOwnTransaction();
    // Engine calls run inside a watch of it (FirebirdWatchdog::Watch).
    FirebirdWatchdog &watchdog() const { return *m_watchdog; }
    // The engine's failure as EQuilDBEngineException (see Errors above).
    [[noreturn]] void raise(const Firebird::FbException &e) const;

private:
    QString m_database;
    QString m_user;
    QString m_password;
    FirebirdTimeouts m_timeouts;
    std::unique_ptr<FirebirdWatchdog> m_watchdog;
    QString m_charsetSetting;
    unsigned m_charset = 4; // UTF8
    FirebirdStatus m_status;
    FirebirdRef<Firebird::IProvider> m_provider;
    FirebirdRef<Firebird::IAttachment> m_attachment;
    FirebirdRef<Firebird::ITransaction> m_transaction;
};

} // namespace quil
