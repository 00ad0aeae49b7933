#pragma once

#include "base/exception.h"
#include "base/record_set.h"
#include "base/sql_backend.h"
#include "base/sql_query.h"
#include "base/sql_value.h"

#include <QCache>
#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

namespace quil {

// Rows fetched by a statement, all at once.
struct SqlResult {
    QStringList columns;
    std::vector<std::vector<SqlValue>> rows;
};

// The connection object of a store: transactions and the statement runner over one
// backend. Both stores use this class; the terminal's comes from TicketConnection().
//
// Statements take SQL with "?" placeholders and the values in a parameter list:
//
//   conn.execute("UPDATE FICHA_VENDA SET FVE_IMPRESSA = 1 WHERE FVE_ID = ?", {id});
//   qint64 n = conn.asInteger("SELECT COUNT(*) FROM FICHA WHERE FIC_EXCLUIDO = ?", {0});
//   auto rows = conn.asIterator(SqlQuery("SELECT * FROM EVENTO").where("EVE_SITUACAO = ?", {"Aberto"}));
//   while (rows.hasNext()) { qint64 id = rows.field("EVE_ID").asLargeInt(); ... }
//
// A statement run on a closed connection opens it first. Engine failures raise
// EQuilDBEngineException with the engine's message. Transactions nest: an inner
// start/commit/rollback works on a savepoint, so only the outermost commit makes the
// work durable. Single-threaded, like the rest of the terminal.
class SqlConnection {
public:
    SqlConnection();
    explicit SqlConnection(std::unique_ptr<SqlBackend> backend);
    ~SqlConnection();
    SqlConnection(const SqlConnection &) = delete;
    SqlConnection &operator=(const SqlConnection &) = delete;

    // Replaces the backend (closing the previous one), e.g. after the settings changed.
    void setBackend(std::unique_ptr<SqlBackend> backend);

    void connect();
    // Rolls back an open transaction and closes the backend. Never throws.
    void disconnect() noexcept;
    bool isConnected() const;

    void startTransaction();
    void commit();
    void rollback();
    bool inTransaction() const { return m_depth > 0; }
    int transactionDepth() const { return m_depth; }

    // Runs a statement. With autoCommit and no transaction active it runs in a
    // transaction of its own; inside a transaction it joins it (a single statement is
    // atomic either way: on failure its effects are undone).
    void execute(const QString &sql, const SqlParams &params = {}, bool autoCommit = true);
    void execute(const SqlQuery &query, bool autoCommit = true) { execute(render(query), query.params(), autoCommit); }
    // execute() with auto-commit, for a statement run again and again in one transaction (a
    // record set's INSERT for every row of a sale): its prepared statement stays at hand
    // until the transaction ends, found again at once when the caller passes the same text
    // object each time.
    void executeRepeated(const QString &sql, const SqlParams &params);

    // How a store draws the ids it assigns itself (the largest plus one on the terminal, a
    // sequence where the engine has them): the next free id of the table's key column.
    using KeySource = std::function<qint64(SqlConnection &, const QString &table, const QString &column)>;
    void setKeySource(KeySource source) { m_keySource = std::move(source); }
    // The next id of a table's key column. Inside a transaction (which holds the write lock
    // from its start) the store is asked once per key and later ids count up from there, so a
    // sale of 1,000 units asks once; after a rollback, and outside a transaction, every call asks.
    qint64 nextKey(const QString &table, const QString &column);
    // The local time of the current transaction, read from the clock at its first call in
    // the transaction, so every row one transaction writes carries the same moment; outside
    // a transaction, the clock. Its stored text is made once (SqlValue::stamp).
    SqlValue transactionTime();
    // The same moment, made no earlier than `earliest` for the rest of the transaction
    // (outside a transaction, only for this answer); `moved` says whether it was earlier.
    SqlValue transactionTimeNotBefore(const QDateTime &earliest, bool *moved = nullptr);

    // A new read-only record set holding every row of the statement; the caller owns it.
    std::unique_ptr<RecordSet> asRecordSet(const QString &sql, const SqlParams &params = {});
    std::unique_ptr<RecordSet> asRecordSet(const SqlQuery &query);
    // The same, wrapped in a forward iterator that owns it.
    RowIterator asIterator(const QString &sql, const SqlParams &params = {});
    RowIterator asIterator(const SqlQuery &query);
    // The first column of the first row: NULL (0, empty text) when there is no row.
    SqlValue asValue(const QString &sql, const SqlParams &params = {});
    SqlValue asValue(const SqlQuery &query) { return asValue(render(query), query.params()); }
    qint64 asInteger(const QString &sql, const SqlParams &params = {}) { return asValue(sql, params).toInt64(); }
    qint64 asInteger(const SqlQuery &query) { return asValue(query).toInt64(); }
    QString asText(const QString &sql, const SqlParams &params = {}) { return asValue(sql, params).toText(); }
    QString asText(const SqlQuery &query) { return asValue(query).toText(); }

    // Every row of a statement; what record sets are filled from.
    SqlResult fetch(const QString &sql, const SqlParams &params = {});
    SqlResult fetch(const SqlQuery &query) { return fetch(render(query), query.params()); }
    // The query's SQL in the syntax of this connection's engine (opens the connection).
    QString render(const SqlQuery &query);

    // The next value of a named sequence of the database, drawn when the row is inserted
    // and readable before it is posted. Values are reserved from the engine in blocks
    // that grow with use (1, 2, 4, ... 64), so a long run of inserts costs a round trip
    // every 64 rows while a single insert wastes none; the reserved values are the
    // engine's at once, so other connections never draw them, and at most one block's
    // remainder is skipped when the connection closes. Raises EQuilDataException when
    // the engine has no sequences or the name is not a plain identifier.
    qint64 nextSequenceValue(const QString &sequence);

    // Called with the SQL of every statement the connection runs (diagnostics, tests).
    void setStatementTrace(std::function<void(const QString &sql)> trace) { m_trace = std::move(trace); }

private:
    class Lease;
    // A statement kept for the rest of the transaction (executeRepeated).
    struct Kept {
        QString sql;
        std::unique_ptr<SqlStatement> statement;
        bool busy = false;
    };
    struct DrawnKey {
        QString table;
        QString column;
        qint64 next;
    };
    SqlBackend &backend();
    void run(const QString &sql, const SqlParams &params, bool repeated = false);
    QString savepointName() const;
    Kept *findKept(const QString &sql);
    // What lives only as long as the outermost transaction.
    void endTransaction() noexcept;

    struct SequenceBlock {
        qint64 next = 0;
        qint64 last = -1;
        qint64 size = 0;
    };

    std::unique_ptr<SqlBackend> m_backend;
    QCache<QString, SqlStatement> m_statements;
    QHash<QString, SequenceBlock> m_sequences;
    std::function<void(const QString &)> m_trace;
    std::vector<std::unique_ptr<Kept>> m_kept;
    KeySource m_keySource;
    std::vector<DrawnKey> m_drawnKeys;
    SqlValue m_transactionTime;
    int m_depth = 0;
};

// Scope guard of a transaction: starts one; rolls it back when the scope ends without
// commit(). Never throws from its destructor (a failed rollback is logged).
//
//   Transaction tx(conn);
//   ... posts and statements ...
//   tx.commit();
class Transaction {
public:
    explicit Transaction(SqlConnection &connection);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    void commit();

private:
    SqlConnection &m_connection;
    int m_depth;
    bool m_done = false;
};

// The business objects' transaction pattern: runs the work in a transaction and commits
// it; on any error rolls back and raises E with the caught message unchanged.
//
//   runInTransaction<ETicketEquipamentoException>(Persistence().Connection(), [&] { ... });
template <class E, class Work>
void runInTransaction(SqlConnection &connection, Work &&work)
{
    try {
        Transaction tx(connection);
        work();
        tx.commit();
    } catch (const std::exception &e) {
        throw E(messageOf(e));
    }
}

} // namespace quil
