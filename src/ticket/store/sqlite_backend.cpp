#include "ticket/store/sqlite_backend.h"

#include "base/log.h"
#include "ticket/store/store_file_check.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QVersionNumber>
#include <sqlite3.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quil {

namespace {

constexpr int BusyTimeoutMs = 5000;
constexpr int ProbeBusyTimeoutMs = 500;

// What an operator or technician reads for the engine errors a site can meet, with what to
// do; empty for the others (a program's own fault), which keep the engine's words.
QString operatorText(int code, const QString &file)
{
    switch (code & 0xff) {
    case SQLITE_FULL:
        return QStringLiteral("O disco do banco de dados %1 está cheio: a gravação não foi feita. Libere espaço no "
                              "disco e tente de novo.").arg(file);
    case SQLITE_IOERR:
        return QStringLiteral("Erro de leitura ou gravação no disco do banco de dados %1. Verifique o disco e tente "
                              "de novo; se o erro continuar, chame o suporte técnico.").arg(file);
    case SQLITE_NOTADB:
        return QStringLiteral("O arquivo %1 não abre com a chave do banco configurada (Ticket.DatabaseKey em "
                              "QuilTicket.properties) ou não é um banco de dados do terminal. Confira a chave; não "
                              "apague o arquivo, ele pode guardar vendas.").arg(file);
    case SQLITE_CORRUPT:
        return QStringLiteral("O banco de dados %1 está danificado. Não apague o arquivo, ele guarda as vendas: "
                              "copie a pasta do terminal e chame o suporte técnico.").arg(file);
    case SQLITE_READONLY:
        return QStringLiteral("O banco de dados %1 não pode ser gravado: o arquivo ou a sua pasta está protegido "
                              "contra gravação. Libere a gravação e abra o terminal de novo.").arg(file);
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return QStringLiteral("O banco de dados %1 está em uso por outro programa. Feche o outro programa e tente "
                              "de novo.").arg(file);
    case SQLITE_CANTOPEN:
        return QStringLiteral("Não foi possível abrir o banco de dados %1: o arquivo não existe ou a pasta não "
                              "permite o acesso.").arg(file);
    default:
        return {};
    }
}

// The engine's own words stay in the log, beside the file they are about.
[[noreturn]] void raise(int code, const QString &engineText, const QString &path)
{
    const QString text = operatorText(code, QFileInfo(path).fileName());
    if (text.isEmpty())
        throw EQuilDBEngineException(engineText);
    Log::error(QStringLiteral("SQLite, %1 (código %2): %3").arg(path).arg(code).arg(engineText));
    throw EQuilDBEngineException(text);
}

[[noreturn]] void fail(sqlite3 *db, const QString &path)
{
    raise(sqlite3_extended_errcode(db), QString::fromUtf8(sqlite3_errmsg(db)), path);
}

[[noreturn]] void fail(sqlite3 *db)
{
    fail(db, QString::fromUtf8(sqlite3_db_filename(db, "main")));
}

[[noreturn]] void fail(int code, const QString &path)
{
    raise(code, QString::fromUtf8(sqlite3_errstr(code)), path);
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

// Every row's first column, as text. A check reads on after no error: a page the engine
// cannot read (its authentication code fails, say) ends its rows with the engine's message,
// one more finding.
enum class OnError { Raise, AddRow };
QStringList firstColumn(sqlite3 *db, const char *sql, OnError onError = OnError::Raise)
{
    const auto failed = [&]() -> QStringList {
        if (onError == OnError::Raise)
            fail(db);
        return {QString::fromUtf8(sqlite3_errmsg(db))};
    };
    sqlite3_stmt *raw = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK)
        return failed();
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt *)> stmt(raw, sqlite3_finalize);
    QStringList rows;
    int rc = SQLITE_OK;
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW)
        rows << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(raw, 0)));
    if (rc != SQLITE_DONE)
        rows << failed();
    return rows;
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

// The engine would create the file readable by everyone (0644 under the usual umask), and
// its log and shared-memory files take the database's mode: an empty file made first for the
// owner alone keeps all three from other users, who could otherwise open it at once and
// keep reading what is written later. An existing file is left as it is.
void createPrivate(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          S_IRUSR | S_IWUSR);
    if (fd >= 0) {
        ::close(fd);
        return;
    }
    if (errno != EEXIST)
        fail(SQLITE_CANTOPEN, path);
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

SqliteBackend::SqliteBackend(QString path, QString key, Mode mode, Verification verification)
    : m_path(std::move(path))
    , m_key(key.toUtf8())
    , m_mode(mode)
    , m_verification(std::move(verification))
{
}

SqliteBackend::~SqliteBackend() = default;

SqliteBackend::Handle SqliteBackend::connect(Mode mode) const
{
    sqlite3 *raw = nullptr;
    int rc = SQLITE_OK;
    if (mode == Mode::ReadOnly) {
        rc = sqlite3_open_v2(readOnlyUri(m_path).constData(), &raw,
                             SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_PRIVATECACHE, nullptr);
    } else {
        // Without SQLITE_OPEN_CREATE a missing file stays missing: no empty database appears
        // where the terminal's was expected.
        int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_PRIVATECACHE;
        if (mode == Mode::Create) {
            flags |= SQLITE_OPEN_CREATE;
            createPrivate(m_path);
        }
        rc = sqlite3_open_v2(QFile::encodeName(m_path).constData(), &raw, flags, nullptr);
    }
    Handle db(raw);
    if (rc != SQLITE_OK) {
        if (!raw)
            fail(rc, m_path);
        fail(raw, m_path);
    }
    // A write-protected file opens read-only; refuse it before a read could leave a
    // write-ahead log beside it.
    if (mode != Mode::ReadOnly && sqlite3_db_readonly(raw, "main") == 1)
        fail(SQLITE_READONLY, m_path);
    const QByteArray &key = m_derivedKey.isEmpty() ? m_key : m_derivedKey;
    if (sqlite3_key(raw, key.constData(), int(key.size())) != SQLITE_OK)
        fail(raw, m_path);
    sqlite3_busy_timeout(raw, BusyTimeoutMs);
    // The first read decrypts page 1: a wrong key or a foreign file fails here, before
    // anything is written.
    exec(raw, "SELECT count(*) FROM sqlite_master");
    return db;
}

void SqliteBackend::deriveKey()
{
    if (m_derivedKey.isEmpty())
        m_derivedKey = StoreRawKey(m_path, m_key);
}

void SqliteBackend::verify(sqlite3 *db) const
{
    const QString file = QFileInfo(m_path).fileName();
    if (m_verification.quickCheck) {
        const QStringList problems = firstColumn(db, "PRAGMA quick_check", OnError::AddRow);
        if (problems != QStringList{QStringLiteral("ok")}) {
            Log::error(QStringLiteral("SQLite, %1: a verificação (quick_check) encontrou: %2")
                           .arg(m_path, problems.mid(0, 20).join(QStringLiteral("; "))));
            throw EQuilDBEngineException(
                QStringLiteral("O banco de dados %1 está danificado: a verificação feita ao abri-lo encontrou erros, "
                               "e nada foi gravado nele. Não apague o arquivo, ele guarda as vendas: copie a pasta do "
                               "terminal e chame o suporte técnico.")
                    .arg(file));
        }
    }
    if (!m_verification.requiredTables.isEmpty()) {
        const QStringList tables = firstColumn(db, "SELECT name FROM sqlite_master WHERE type = 'table'");
        QStringList missing;
        for (const QString &table : m_verification.requiredTables) {
            if (!tables.contains(table))
                missing << table;
        }
        if (!missing.isEmpty()) {
            throw EQuilDBEngineException(
                QStringLiteral("O arquivo %1 não é um banco de dados do terminal completo (faltam as tabelas %2): "
                               "está danificado ou não foi preparado pela instalação, e nada foi gravado nele. "
                               "Restaure o arquivo ou prepare a pasta de novo com quil-ticket-admin init.")
                    .arg(file, missing.join(QStringLiteral(", "))));
        }
    }
}

void SqliteBackend::open()
{
    if (m_db)
        return;
    // The file is verified through a connection that cannot write it, not even by
    // checkpointing a log beside it that belongs to another database or key. With a log
    // beside the file the verifier holds a shared lock while it stays open (declared first,
    // closed last): the writer is not the last connection, so a writer that fails below
    // never checkpoints on its way out either. Without a log there is nothing to checkpoint.
    Handle verifier;
    if (m_mode != Mode::Create)
        deriveKey();
    if (m_mode == Mode::OpenExisting) {
        verifier = connect(Mode::ReadOnly);
        verify(verifier.get());
    }
    Handle db = connect(m_mode);
    if (m_mode != Mode::ReadOnly) {
        sqlite3 *raw = db.get();
        // journal_mode answers the mode it got; a folder that cannot take the log keeps the old one.
        if (pragmaText(raw, "PRAGMA journal_mode = WAL") != QLatin1String("wal"))
            fail(SQLITE_CANTOPEN, m_path);
        exec(raw, "PRAGMA synchronous = FULL");
        exec(raw, "PRAGMA locking_mode = NORMAL");
        // Take the write lock once, so a store that cannot be written fails now, not at a sale.
        exec(raw, "BEGIN IMMEDIATE");
        exec(raw, "COMMIT");
    }
    m_db = std::move(db);
}

QStringList SqliteBackend::integrityProblems()
{
    if (!m_db)
        fail(SQLITE_MISUSE, m_path);
    QStringList problems = firstColumn(m_db.get(), "PRAGMA integrity_check", OnError::AddRow);
    if (problems == QStringList{QStringLiteral("ok")})
        problems.clear();
    // SQLCipher checks every page's authentication code on its own from 4.2 on; older
    // versions check it on each page read, which the integrity check reads all of.
    const QVersionNumber cipher = QVersionNumber::fromString(pragmaText(m_db.get(), "PRAGMA cipher_version"));
    if (cipher >= QVersionNumber(4, 2))
        problems << firstColumn(m_db.get(), "PRAGMA cipher_integrity_check", OnError::AddRow);
    return problems;
}

void SqliteBackend::probeWrite(const QString &path, const QString &key)
{
    SqliteBackend probe(path, key, Mode::OpenExisting);
    probe.deriveKey();
    // As in open(): the probe is never the last connection, so it checkpoints nothing.
    const Handle verifier = probe.connect(Mode::ReadOnly);
    Handle db = probe.connect(Mode::OpenExisting);
    // A terminal at work holds the write lock only for the moment of a sale.
    sqlite3_busy_timeout(db.get(), ProbeBusyTimeoutMs);
    exec(db.get(), "BEGIN IMMEDIATE");
    exec(db.get(), "ROLLBACK");
}

void SqliteBackend::close() noexcept
{
    m_db.reset();
}

std::unique_ptr<SqlStatement> SqliteBackend::prepare(const QString &sql)
{
    if (!m_db)
        fail(SQLITE_MISUSE, m_path);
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
