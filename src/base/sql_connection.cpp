/*
 * Runs SQL over one backend with nested transactions, prepared-statement reuse and cached ids.
 * Every statement goes through a Lease, which takes a prepared statement from the transaction's
 * kept list, the QCache or the backend, binds the parameters and gives the statement back reset
 * when it goes out of scope. m_depth counts transaction levels: level 0 is the engine's own
 * transaction and deeper levels are savepoints named after the depth. endTransaction() clears the
 * per-transaction state (kept statements, drawn keys, the transaction time) when the outermost
 * level ends, and disconnect() clears everything before the backend closes. Transaction is the
 * scope guard that starts and rolls back one level.
 */
#include "base/sql_connection.h"

#include "base/log.h"
#include "base/record_set.h"

#include <QRegularExpression>
#include <algorithm>

namespace quil {

namespace {
// Prepared statements kept per connection; enough for every statement text a DAO builds.
constexpr int StatementCacheSize = 64;
// Upper bound of the doubling block size in nextSequenceValue: blocks go 1, 2, 4, … 64 and then
// stay at 64.
constexpr qint64 LargestSequenceBlock = 64;
} // namespace

// A prepared statement borrowed for one run and given back reset, so a statement that
// runs while another is in use (re-entrancy) gets its own copy. A repeated statement comes
// from, and goes back to, the transaction's kept ones instead of the cache.
class SqlConnection::Lease {
public:
    // Repetition only counts inside a transaction; outside one the statement goes through the
    // cache like any other.
    Lease(SqlConnection &c, const QString &sql, const SqlParams &params, bool repeated = false)
        : m_connection(c)
        , m_sql(sql)
        , m_repeated(repeated && c.m_depth > 0)
    {
        SqlBackend &backend = c.backend();
        if (c.m_trace)
            c.m_trace(sql);
        // A kept statement that is busy (the same text running re-entrantly) is skipped by
        // findKept, so the nested run falls through to the cache or a fresh prepare.
        if (m_repeated && (m_kept = c.findKept(sql))) {
            m_kept->busy = true;
            m_statement = m_kept->statement.get();
        } else {
            // QCache::take removes the entry and hands over ownership, so two leases of one text
            // can never share a statement.
            m_owned.reset(c.m_statements.take(sql));
            if (!m_owned)
                m_owned = backend.prepare(sql);
            m_statement = m_owned.get();
        }
        const int expected = m_statement->parameterCount();
        if (expected != int(params.size())) {
            // The statement must go back reset before throwing: the destructor does not run when a
            // constructor throws.
            release();
            throw EQuilDataException(
                QStringLiteral("O comando espera %1 parâmetros e recebeu %2: %3").arg(expected).arg(params.size()).arg(sql));
        }
        for (size_t i = 0; i < params.size(); ++i)
            m_statement->bind(int(i), params[i]);
    }
    ~Lease()
    {
        if (m_statement)
            release();
    }
    SqlStatement *operator->() const { return m_statement; }

private:
    void release() noexcept
    {
        // A statement returned without reset would still hold bindings and a half-read cursor for
        // its next user.
        m_statement->reset();
        m_statement = nullptr;
        if (m_kept) {
            m_kept->busy = false;
        } else if (m_repeated && m_connection.m_depth > 0) {
            m_connection.m_kept.push_back(std::make_unique<Kept>(Kept{m_sql, std::move(m_owned), false}));
        } else {
            // QCache takes ownership and may delete the least recently used entry once more than
            // StatementCacheSize are held.
            m_connection.m_statements.insert(m_sql, m_owned.release());
        }
    }

    SqlConnection &m_connection;
    QString m_sql;
    bool m_repeated;
    Kept *m_kept = nullptr;
    std::unique_ptr<SqlStatement> m_owned;
    SqlStatement *m_statement = nullptr;
};

SqlConnection::SqlConnection()
    : m_statements(StatementCacheSize)
{
}

SqlConnection::SqlConnection(std::unique_ptr<SqlBackend> backend)
    : SqlConnection()
{
    m_backend = std::move(backend);
}

SqlConnection::~SqlConnection()
{
    disconnect();
}

void SqlConnection::setBackend(std::unique_ptr<SqlBackend> backend)
{
    disconnect();
    m_backend = std::move(backend);
}

void SqlConnection::connect()
{
    if (!m_backend)
        throw EQuilDataException(QStringLiteral("Nenhum banco de dados foi configurado para a conexão."));
    if (!m_backend->isOpen())
        m_backend->open();
}

void SqlConnection::disconnect() noexcept
{
    // Statements are dropped before close(), as SqlBackend::close expects. m_kept is emptied first
    // so that endTransaction below has nothing to move back into the cleared cache.
    m_kept.clear();
    m_statements.clear();
    m_sequences.clear();
    if (m_backend && m_backend->isOpen()) {
        if (m_depth > 0) {
            try {
                // A failed rollback is only logged, because disconnect must not throw and the
                // backend is closed anyway.
                m_backend->rollback();
            } catch (const std::exception &e) {
                Log::error(QStringLiteral("SqlConnection.disconnect: ") + messageOf(e));
            }
        }
        m_backend->close();
    }
    m_depth = 0;
    endTransaction();
}

bool SqlConnection::isConnected() const
{
    return m_backend && m_backend->isOpen();
}

SqlBackend &SqlConnection::backend()
{
    connect();
    return *m_backend;
}

QString SqlConnection::savepointName() const
{
    return QStringLiteral("QUIL_SP%1").arg(m_depth);
}

void SqlConnection::startTransaction()
{
    // Savepoints take the depth before the increment: from depth 1 this creates QUIL_SP1 and
    // leaves depth 2. commit and rollback decrement first, so they name QUIL_SP1 again.
    if (m_depth == 0)
        backend().begin();
    else
        run(QStringLiteral("SAVEPOINT ") + savepointName(), {});
    ++m_depth;
}

void SqlConnection::commit()
{
    if (m_depth == 0)
        throw EQuilDataException(QStringLiteral("Nenhuma transação foi iniciada."));
    if (m_depth > 1) {
        --m_depth;
        run(QStringLiteral("RELEASE SAVEPOINT ") + savepointName(), {});
        return;
    }
    // The depth is zeroed before the engine commit, so even a failing commit leaves no level open
    // on this side.
    m_depth = 0;
    try {
        m_backend->commit();
    } catch (...) {
        endTransaction();
        // A failed commit may leave the engine's transaction open; end it.
        try {
            m_backend->rollback();
        } catch (const std::exception &) {
        }
        throw;
    }
    endTransaction();
}

void SqlConnection::rollback()
{
    if (m_depth == 0)
        throw EQuilDataException(QStringLiteral("Nenhuma transação foi iniciada."));
    --m_depth;
    // Ids drawn since may have been undone: the next ones are asked for again.
    m_drawnKeys.clear();
    if (m_depth > 0) {
        const QString name = savepointName();
        run(QStringLiteral("ROLLBACK TO SAVEPOINT ") + name, {});
        // ROLLBACK TO keeps the savepoint alive, so it is released to match the level just closed.
        run(QStringLiteral("RELEASE SAVEPOINT ") + name, {});
        return;
    }
    // The state is cleared before the engine rollback, so it is cleared even when that rollback
    // throws.
    endTransaction();
    m_backend->rollback();
}

void SqlConnection::endTransaction() noexcept
{
    // The kept statements go back to the cache for the next transaction. (An engine whose
    // statements belong to one transaction would drop them here instead.)
    for (auto &kept : m_kept)
        m_statements.insert(kept->sql, kept->statement.release());
    m_kept.clear();
    m_drawnKeys.clear();
    m_transactionTime = SqlValue();
}

SqlConnection::Kept *SqlConnection::findKept(const QString &sql)
{
    for (const auto &kept : m_kept) {
        // The kept copy holds the text's buffer, so the same address means the same text.
        if (!kept->busy && kept->sql.size() == sql.size()
            && (kept->sql.constData() == sql.constData() || kept->sql == sql))
            return kept.get();
    }
    return nullptr;
}

void SqlConnection::run(const QString &sql, const SqlParams &params, bool repeated)
{
    Lease statement(*this, sql, params, repeated);
    // Any rows are stepped through and discarded; run is for statements whose effect matters, not
    // their result.
    while (statement->step()) {
    }
}

void SqlConnection::executeRepeated(const QString &sql, const SqlParams &params)
{
    if (!inTransaction()) {
        execute(sql, params);
        return;
    }
    run(sql, params, true);
}

qint64 SqlConnection::nextKey(const QString &table, const QString &column)
{
    if (!m_keySource)
        throw EQuilDataException(QStringLiteral("Nenhuma origem de identificadores foi configurada para a conexão."));
    if (!inTransaction())
        return m_keySource(*this, table, column);
    // For example, if the source answers 100, this call returns 100 and stores 101; the next call
    // for that table and column returns 101 and stores 102, without asking the source.
    for (DrawnKey &key : m_drawnKeys) {
        if (key.table == table && key.column == column)
            return key.next++;
    }
    const qint64 next = m_keySource(*this, table, column);
    m_drawnKeys.push_back({table, column, next + 1});
    return next;
}

SqlValue SqlConnection::transactionTime()
{
    if (!inTransaction())
        return SqlValue::stamp(QDateTime::currentDateTime());
    // The first call in a transaction fixes the moment; endTransaction clears it. A nested
    // rollback does not clear it.
    if (m_transactionTime.isNull())
        m_transactionTime = SqlValue::stamp(QDateTime::currentDateTime());
    return m_transactionTime;
}

SqlValue SqlConnection::transactionTimeNotBefore(const QDateTime &earliest, bool *moved)
{
    const SqlValue now = transactionTime();
    // An invalid `earliest` never moves the time.
    const bool earlier = earliest.isValid() && now.toDateTime() < earliest;
    if (moved)
        *moved = earlier;
    if (!earlier)
        return now;
    const SqlValue pinned = SqlValue::stamp(earliest);
    if (inTransaction())
        m_transactionTime = pinned;
    return pinned;
}

void SqlConnection::execute(const QString &sql, const SqlParams &params, bool autoCommit)
{
    if (autoCommit && !inTransaction()) {
        // If run throws, the guard's destructor rolls this one-statement transaction back.
        Transaction tx(*this);
        run(sql, params);
        tx.commit();
        return;
    }
    run(sql, params);
}

SqlResult SqlConnection::fetch(const QString &sql, const SqlParams &params)
{
    Lease statement(*this, sql, params);
    SqlResult result;
    const int columns = statement->columnCount();
    for (int c = 0; c < columns; ++c)
        result.columns << statement->columnName(c);
    while (statement->step()) {
        std::vector<SqlValue> row;
        row.reserve(columns);
        for (int c = 0; c < columns; ++c)
            row.push_back(statement->column(c));
        result.rows.push_back(std::move(row));
    }
    return result;
}

std::unique_ptr<RecordSet> SqlConnection::asRecordSet(const QString &sql, const SqlParams &params)
{
    return std::make_unique<RecordSet>(*this, SqlQuery(sql, params));
}

std::unique_ptr<RecordSet> SqlConnection::asRecordSet(const SqlQuery &query)
{
    return std::make_unique<RecordSet>(*this, query);
}

QString SqlConnection::render(const SqlQuery &query)
{
    return query.sql(backend().rowLimitSyntax());
}

qint64 SqlConnection::nextSequenceValue(const QString &sequence)
{
    static const QRegularExpression identifier(QStringLiteral("^[A-Za-z][A-Za-z0-9_$]*$"));
    // operator[] inserts a default block (next 0, last -1), so a sequence seen for the first time
    // always reserves a block.
    SequenceBlock &block = m_sequences[sequence];
    if (block.next > block.last) {
        const QString sql = backend().sequenceBlockSql(sequence);
        if (sql.isEmpty() || !identifier.match(sequence).hasMatch()) {
            // The entry created above is removed so a failed name leaves nothing behind in
            // m_sequences.
            m_sequences.remove(sequence);
            throw EQuilDataException(QStringLiteral("A sequência %1 não existe neste banco de dados.").arg(sequence));
        }
        // The size doubles from the previous block: 0 gives 1, then 2, 4, up to 64.
        const qint64 size = std::min(LargestSequenceBlock, std::max<qint64>(1, block.size * 2));
        // Sequences are not transactional: a rollback of the caller's work keeps the block.
        const qint64 last = asValue(sql, {size}).toInt64();
        // For example, if the engine answers 12 for a block of 2, the block becomes {11, 12, 2}:
        // this call returns 11 and the next call returns 12.
        block = SequenceBlock{last - size + 1, last, size};
    }
    return block.next++;
}

RowIterator SqlConnection::asIterator(const QString &sql, const SqlParams &params)
{
    return RowIterator(asRecordSet(sql, params));
}

RowIterator SqlConnection::asIterator(const SqlQuery &query)
{
    return RowIterator(asRecordSet(query));
}

SqlValue SqlConnection::asValue(const QString &sql, const SqlParams &params)
{
    Lease statement(*this, sql, params);
    // With no row or no column the answer is a null SqlValue; the lease still resets the statement
    // on this early return.
    if (!statement->step() || statement->columnCount() == 0)
        return {};
    return statement->column(0);
}

Transaction::Transaction(SqlConnection &connection)
    : m_connection(connection)
{
    connection.startTransaction();
    // The depth is recorded after starting, so it names this guard's own level.
    m_depth = connection.transactionDepth();
}

Transaction::~Transaction()
{
    // Only our own level: someone may have ended it already.
    if (m_done || m_connection.transactionDepth() != m_depth)
        return;
    try {
        m_connection.rollback();
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("Transaction: rollback failed: ") + messageOf(e));
    }
}

void Transaction::commit()
{
    // m_done is set first because a failing commit has already lowered the depth or ended the
    // transaction, and the destructor must not roll back again.
    m_done = true;
    m_connection.commit();
}

} // namespace quil
