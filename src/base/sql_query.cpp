/*
 * Builds a SELECT text and its parameter list from a base text and separately stored clauses:
 * where, whereIn and having append conditions and values, while groupBy, orderBy and limit replace
 * theirs. sql() writes WHERE, GROUP BY, HAVING, ORDER BY and the row limit in that fixed order,
 * and params() joins the lists in the same order, so each value meets its "?" whatever order the
 * builder calls came in.
 */
#include "base/sql_query.h"

namespace quil {

namespace {
void append(SqlParams &to, const SqlParams &from)
{
    to.insert(to.end(), from.begin(), from.end());
}

QString conjunction(const QStringList &conditions)
{
    // A lone condition stays bare; several are each parenthesised so an OR inside one cannot leak
    // across the AND: "a = ? OR b = ?" and "c = ?" give "(a = ? OR b = ?) AND (c = ?)".
    if (conditions.size() == 1)
        return conditions.front();
    QStringList wrapped;
    for (const QString &c : conditions)
        wrapped << QLatin1Char('(') + c + QLatin1Char(')');
    return wrapped.join(QStringLiteral(" AND "));
}
} // namespace

SqlQuery::SqlQuery(QString select, SqlParams params)
    : m_select(std::move(select))
    , m_selectParams(std::move(params))
{
}

SqlQuery &SqlQuery::where(const QString &condition, const SqlParams &params)
{
    m_where << condition;
    append(m_whereParams, params);
    return *this;
}

SqlQuery &SqlQuery::whereIn(const QString &column, const SqlParams &values)
{
    // Throws rather than write "IN ()" with no placeholders.
    if (values.empty())
        throw EQuilDataException(QStringLiteral("Nenhum valor foi informado para a condição de %1.").arg(column));
    QStringList marks;
    for (size_t i = 0; i < values.size(); ++i)
        marks << QStringLiteral("?");
    return where(column + QStringLiteral(" IN (") + marks.join(QStringLiteral(", ")) + QLatin1Char(')'), values);
}

SqlQuery &SqlQuery::groupBy(const QString &columns)
{
    m_groupBy = columns;
    return *this;
}

SqlQuery &SqlQuery::having(const QString &condition, const SqlParams &params)
{
    m_having << condition;
    append(m_havingParams, params);
    return *this;
}

SqlQuery &SqlQuery::orderBy(const QString &columns, const SqlParams &params)
{
    m_orderBy = columns;
    // Replaces, not appends: a second orderBy drops the first one's params.
    m_orderParams = params;
    return *this;
}

SqlQuery &SqlQuery::limit(qint64 rows)
{
    // m_limit holds zero or one value, the row count, bound to the "?" sql() writes last.
    m_limit = {rows};
    return *this;
}

QString SqlQuery::sql(RowLimitSyntax syntax) const
{
    QString sql = m_select;
    if (!m_where.isEmpty())
        sql += QStringLiteral(" WHERE ") + conjunction(m_where);
    if (!m_groupBy.isEmpty())
        sql += QStringLiteral(" GROUP BY ") + m_groupBy;
    if (!m_having.isEmpty())
        sql += QStringLiteral(" HAVING ") + conjunction(m_having);
    if (!m_orderBy.isEmpty())
        sql += QStringLiteral(" ORDER BY ") + m_orderBy;
    if (!m_limit.empty())
        sql += syntax == RowLimitSyntax::Rows ? QStringLiteral(" ROWS ?") : QStringLiteral(" LIMIT ?");
    return sql;
}

SqlParams SqlQuery::params() const
{
    SqlParams all = m_selectParams;
    append(all, m_whereParams);
    append(all, m_havingParams);
    append(all, m_orderParams);
    append(all, m_limit);
    return all;
}

} // namespace quil
