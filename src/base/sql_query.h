#pragma once

#include "base/sql_value.h"

#include <QString>
#include <QStringList>

namespace quil {

// How an engine caps the rows of a SELECT after its ORDER BY: SQLite "LIMIT ?", Firebird
// "ROWS ?".
enum class RowLimitSyntax { Limit, Rows };

// A SELECT built from a base text and clauses, with its parameters in placeholder order.
// Conditions are written with "?" placeholders and their values go in the parameter lists:
//
//   SqlQuery("SELECT FVE_ID FROM FICHA_VENDA")
//       .where("FVE_ONLINE = ?", {0})
//       .where("FVE_EQC_ID = ?", {caixaId})       // ANDed with the first
//       .orderBy("FVE_ID");
//
// A record set's query() hands out a copy of its base query, so every filter starts from
// the base again and conditions of earlier filters never accumulate.
class SqlQuery {
public:
    explicit SqlQuery(QString select, SqlParams params = {});

    // Adds a condition, ANDed with the earlier ones.
    SqlQuery &where(const QString &condition, const SqlParams &params = {});
    // Adds "column IN (?, ?, ...)" with one placeholder per value; at least one value.
    SqlQuery &whereIn(const QString &column, const SqlParams &values);
    SqlQuery &groupBy(const QString &columns);
    SqlQuery &having(const QString &condition, const SqlParams &params = {});
    // The params serve a trailing clause of the order such as "LIMIT ?".
    SqlQuery &orderBy(const QString &columns, const SqlParams &params = {});
    // At most that many rows, after the order; written in the engine's syntax by sql().
    SqlQuery &limit(qint64 rows);

    // The connection renders a query with its engine's syntax (SqlConnection::render).
    QString sql(RowLimitSyntax syntax = RowLimitSyntax::Limit) const;
    SqlParams params() const;

private:
    QString m_select;
    SqlParams m_selectParams;
    QStringList m_where;
    SqlParams m_whereParams;
    QString m_groupBy;
    QStringList m_having;
    SqlParams m_havingParams;
    QString m_orderBy;
    SqlParams m_orderParams;
    SqlParams m_limit;
};

} // namespace quil
