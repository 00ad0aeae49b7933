#pragma once

#include "base/exception.h"
#include "base/sql_query.h"
#include "base/sql_value.h"

#include <QString>
#include <memory>

namespace quil {

// An error reported by the database engine; the message is the engine's own text.
QUIL_EXCEPTION(EQuilDBEngineException, Exception);

// One prepared statement of a backend. SqlConnection keeps prepared statements for reuse:
// bind every parameter, step through the rows, then reset.
class SqlStatement {
public:
    virtual ~SqlStatement() = default;

    virtual int parameterCount() const = 0;
    // Binds the parameter at index (0 = the first "?") in the engine's own representation
    // of the value's kind (SQLite keeps date/time values as their SqlValue::toText() form).
    virtual void bind(int index, const SqlValue &value) = 0;
    // Runs the statement up to its next row: true when a row is there to read, false when
    // it has finished. Throws EQuilDBEngineException on failure.
    virtual bool step() = 0;
    virtual int columnCount() const = 0;
    virtual QString columnName(int column) const = 0;
    // A column of the current row, as the engine stored it.
    virtual SqlValue column(int column) const = 0;
    // Ready to bind and run again. Never throws.
    virtual void reset() noexcept = 0;
};

// One physical connection to a database engine: SQLite (ticket/store) and Firebird
// (server). Everything above it (transactions nesting, statement reuse, record sets)
// is engine-neutral.
//
// Contract: every failure throws EQuilDBEngineException with the engine's message; a
// statement run while no transaction was begun commits on its own; "SAVEPOINT name",
// "RELEASE SAVEPOINT name" and "ROLLBACK TO SAVEPOINT name" are understood.
class SqlBackend {
public:
    virtual ~SqlBackend() = default;

    virtual void open() = 0;
    // Frees every statement's engine resources first (SqlConnection finalizes its
    // statements before it calls this). Never throws.
    virtual void close() noexcept = 0;
    virtual bool isOpen() const = 0;

    virtual std::unique_ptr<SqlStatement> prepare(const QString &sql) = 0;

    virtual void begin() = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0;

    virtual RowLimitSyntax rowLimitSyntax() const { return RowLimitSyntax::Limit; }
    // A SELECT that reserves a block of values of the named sequence: its one "?" is the
    // block size, its one row the last value of the block. Empty when the engine has no
    // sequences.
    virtual QString sequenceBlockSql(const QString &sequence) const
    {
        Q_UNUSED(sequence);
        return {};
    }
};

} // namespace quil
