#include "base/sql_connection.h"

#include "base/log.h"
#include "base/record_set.h"

#include <QRegularExpression>
#include <algorithm>

namespace quil {

namespace {
// Prepared statements kept per connection; enough for every statement text a DAO builds.
constexpr int StatementCacheSize = 64;
constexpr qint64 LargestSequenceBlock = 64;
} // namespace

// A prepared statement borrowed from the cache for one run and given back reset, so a
// statement that runs while another is in use (re-entrancy) gets its own copy.
class SqlConnection::Lease {
public:
    Lease(SqlConnection &c, const QString &sql, const SqlParams &params)
        : m_connection(c)
        , m_sql(sql)
    {
        SqlBackend &backend = c.backend();
        if (c.m_trace)
            c.m_trace(sql);
        m_statement.reset(c.m_statements.take(sql));
        if (!m_statement)
            m_statement = backend.prepare(sql);
        if (m_statement->parameterCount() != int(params.size())) {
            throw EQuilDataException(QStringLiteral("O comando espera %1 parâmetros e recebeu %2: %3")
                                         .arg(m_statement->parameterCount())
                                         .arg(params.size())
                                         .arg(sql));
        }
        for (size_t i = 0; i < params.size(); ++i)
            m_statement->bind(int(i), params[i]);
    }
    ~Lease()
    {
        m_statement->reset();
        m_connection.m_statements.insert(m_sql, m_statement.release());
    }
    SqlStatement *operator->() const { return m_statement.get(); }

private:
    SqlConnection &m_connection;
    QString m_sql;
    std::unique_ptr<SqlStatement> m_statement;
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
    m_statements.clear();
    m_sequences.clear();
    if (m_backend && m_backend->isOpen()) {
        if (m_depth > 0) {
            try {
                m_backend->rollback();
            } catch (const std::exception &e) {
                Log::error(QStringLiteral("SqlConnection.disconnect: ") + messageOf(e));
            }
        }
        m_backend->close();
    }
    m_depth = 0;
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
    m_depth = 0;
    try {
        m_backend->commit();
    } catch (...) {
        // A failed commit may leave the engine's transaction open; end it.
        try {
            m_backend->rollback();
        } catch (const std::exception &) {
        }
        throw;
    }
}

void SqlConnection::rollback()
{
    if (m_depth == 0)
        throw EQuilDataException(QStringLiteral("Nenhuma transação foi iniciada."));
    --m_depth;
    if (m_depth > 0) {
        const QString name = savepointName();
        run(QStringLiteral("ROLLBACK TO SAVEPOINT ") + name, {});
        run(QStringLiteral("RELEASE SAVEPOINT ") + name, {});
        return;
    }
    m_backend->rollback();
}

void SqlConnection::run(const QString &sql, const SqlParams &params)
{
    Lease statement(*this, sql, params);
    while (statement->step()) {
    }
}

void SqlConnection::execute(const QString &sql, const SqlParams &params, bool autoCommit)
{
    if (autoCommit && !inTransaction()) {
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
    SequenceBlock &block = m_sequences[sequence];
    if (block.next > block.last) {
        const QString sql = backend().sequenceBlockSql(sequence);
        if (sql.isEmpty() || !identifier.match(sequence).hasMatch()) {
            m_sequences.remove(sequence);
            throw EQuilDataException(QStringLiteral("A sequência %1 não existe neste banco de dados.").arg(sequence));
        }
        const qint64 size = std::min(LargestSequenceBlock, std::max<qint64>(1, block.size * 2));
        // Sequences are not transactional: a rollback of the caller's work keeps the block.
        const qint64 last = asValue(sql, {size}).toInt64();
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
    if (!statement->step() || statement->columnCount() == 0)
        return {};
    return statement->column(0);
}

Transaction::Transaction(SqlConnection &connection)
    : m_connection(connection)
{
    connection.startTransaction();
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
    m_done = true;
    m_connection.commit();
}

} // namespace quil
