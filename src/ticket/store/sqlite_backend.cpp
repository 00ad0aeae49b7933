#include "ticket/store/sqlite_backend.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <sqlite3.h>

namespace quil {

namespace {

constexpr int BusyTimeoutMs = 5000;

[[noreturn]] void fail(sqlite3 *db)
{
    throw EQuilDBEngineException(QString::fromUtf8(sqlite3_errmsg(db)));
}

[[noreturn]] void fail(int code)
{
    throw EQuilDBEngineException(QString::fromUtf8(sqlite3_errstr(code)));
}

void exec(sqlite3 *db, const char *sql)
{
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        fail(db);
}

QString pragmaText(sqlite3 *db, const char *sql)
{
    sqlite3_stmt *raw = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK)
        fail(db);
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt *)> stmt(raw, sqlite3_finalize);
    const int rc = sqlite3_step(raw);
    if (rc == SQLITE_DONE)
        return {};
    if (rc != SQLITE_ROW)
        fail(db);
    return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(raw, 0)));
}

// A read-only connection to a database in WAL mode creates the log and shared-memory files
// and, unlike a writer, leaves them behind. A database with neither a log nor a rollback
// journal beside it is open nowhere (the last connection removes them), so it is read as
// immutable, which touches no other file; one in use is read through the usual locks.
QByteArray readOnlyUri(const QString &path)
{
    const bool inUse = QFile::exists(path + QStringLiteral("-wal")) || QFile::exists(path + QStringLiteral("-journal"));
    QUrl uri = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    uri.setQuery(inUse ? QStringLiteral("mode=ro") : QStringLiteral("mode=ro&immutable=1"));
    return uri.toEncoded();
}

class SqliteStatement : public SqlStatement {
public:
    SqliteStatement(sqlite3 *db, sqlite3_stmt *stmt) : m_db(db), m_stmt(stmt) {}
    ~SqliteStatement() override { sqlite3_finalize(m_stmt); }

    int parameterCount() const override { return sqlite3_bind_parameter_count(m_stmt); }

    void bind(int index, const SqlValue &value) override
    {
        const int i = index + 1;
        int rc = SQLITE_OK;
        switch (value.kind()) {
        case SqlValue::Kind::Null: rc = sqlite3_bind_null(m_stmt, i); break;
        case SqlValue::Kind::Integer: rc = sqlite3_bind_int64(m_stmt, i, value.toInt64()); break;
        case SqlValue::Kind::Float:
        case SqlValue::Kind::Decimal: rc = sqlite3_bind_double(m_stmt, i, value.toDouble()); break;
        case SqlValue::Kind::Bytes: {
            const QByteArray bytes = value.toBytes();
            rc = bytes.isEmpty() ? sqlite3_bind_zeroblob(m_stmt, i, 0)
                                 : sqlite3_bind_blob64(m_stmt, i, bytes.constData(), sqlite3_uint64(bytes.size()),
                                                       SQLITE_TRANSIENT);
            break;
        }
        default: {
            const QByteArray text = value.toText().toUtf8();
            rc = sqlite3_bind_text64(m_stmt, i, text.constData(), sqlite3_uint64(text.size()), SQLITE_TRANSIENT,
                                     SQLITE_UTF8);
        }
        }
        if (rc != SQLITE_OK)
            fail(m_db);
    }

    bool step() override
    {
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        fail(m_db);
    }

    int columnCount() const override { return sqlite3_column_count(m_stmt); }
    QString columnName(int column) const override { return QString::fromUtf8(sqlite3_column_name(m_stmt, column)); }

    SqlValue column(int column) const override
    {
        switch (sqlite3_column_type(m_stmt, column)) {
        case SQLITE_INTEGER: return SqlValue(qint64(sqlite3_column_int64(m_stmt, column)));
        case SQLITE_FLOAT: return SqlValue(sqlite3_column_double(m_stmt, column));
        case SQLITE_TEXT:
            return SqlValue(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column)),
                                              sqlite3_column_bytes(m_stmt, column)));
        case SQLITE_BLOB: {
            const auto *data = static_cast<const char *>(sqlite3_column_blob(m_stmt, column));
            return SqlValue(QByteArray(data, sqlite3_column_bytes(m_stmt, column)));
        }
        default: return {};
        }
    }

    void reset() noexcept override { sqlite3_reset(m_stmt); }

private:
    sqlite3 *m_db;
    sqlite3_stmt *m_stmt;
};

} // namespace

void SqliteBackend::Closer::operator()(sqlite3 *db) const
{
    sqlite3_close_v2(db);
}

SqliteBackend::SqliteBackend(QString path, QString key, Mode mode)
    : m_path(std::move(path))
    , m_key(key.toUtf8())
    , m_mode(mode)
{
}

SqliteBackend::~SqliteBackend() = default;

void SqliteBackend::open()
{
    if (m_db)
        return;
    sqlite3 *raw = nullptr;
    int rc = SQLITE_OK;
    if (m_mode == Mode::ReadOnly) {
        rc = sqlite3_open_v2(readOnlyUri(m_path).constData(), &raw,
                             SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_PRIVATECACHE, nullptr);
    } else {
        // Without SQLITE_OPEN_CREATE a missing file stays missing: no empty database appears
        // where the terminal's was expected.
        int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_PRIVATECACHE;
        if (m_mode == Mode::Create)
            flags |= SQLITE_OPEN_CREATE;
        rc = sqlite3_open_v2(QFile::encodeName(m_path).constData(), &raw, flags, nullptr);
    }
    Handle db(raw);
    if (rc != SQLITE_OK) {
        if (!raw)
            fail(rc);
        fail(raw);
    }
    // A write-protected file opens read-only; refuse it before a read could leave a
    // write-ahead log beside it.
    if (m_mode != Mode::ReadOnly && sqlite3_db_readonly(raw, "main") == 1)
        fail(SQLITE_READONLY);
    if (sqlite3_key(raw, m_key.constData(), int(m_key.size())) != SQLITE_OK)
        fail(raw);
    sqlite3_busy_timeout(raw, BusyTimeoutMs);
    // The first read decrypts page 1: a wrong key or a foreign file fails here, before
    // anything is written.
    exec(raw, "SELECT count(*) FROM sqlite_master");
    if (m_mode != Mode::ReadOnly) {
        // journal_mode answers the mode it got; a folder that cannot take the log keeps the old one.
        if (pragmaText(raw, "PRAGMA journal_mode = WAL") != QLatin1String("wal"))
            fail(SQLITE_CANTOPEN);
        exec(raw, "PRAGMA synchronous = FULL");
        exec(raw, "PRAGMA locking_mode = NORMAL");
        // Take the write lock once, so a store that cannot be written fails now, not at a sale.
        exec(raw, "BEGIN IMMEDIATE");
        exec(raw, "COMMIT");
    }
    m_db = std::move(db);
}

void SqliteBackend::close() noexcept
{
    m_db.reset();
}

std::unique_ptr<SqlStatement> SqliteBackend::prepare(const QString &sql)
{
    if (!m_db)
        fail(SQLITE_MISUSE);
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt *stmt = nullptr;
    const char *tail = nullptr;
    if (sqlite3_prepare_v2(m_db.get(), text.constData(), int(text.size()), &stmt, &tail) != SQLITE_OK)
        fail(m_db.get());
    if (!stmt)
        throw EQuilDBEngineException(QStringLiteral("Comando SQL vazio."));
    auto statement = std::make_unique<SqliteStatement>(m_db.get(), stmt);
    if (!QByteArray(tail).trimmed().isEmpty())
        throw EQuilDBEngineException(QStringLiteral("O comando SQL contém mais de uma instrução: %1").arg(sql));
    return statement;
}

void SqliteBackend::begin()
{
    exec(m_db.get(), "BEGIN IMMEDIATE");
}

void SqliteBackend::commit()
{
    exec(m_db.get(), "COMMIT");
}

void SqliteBackend::rollback()
{
    exec(m_db.get(), "ROLLBACK");
}

} // namespace quil
