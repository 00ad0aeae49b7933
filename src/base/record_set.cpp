/*
 * Holds a query's whole result in memory as rows of SqlValue, with a cursor, an edit buffer and a
 * state that moves between Inactive, Browse, Edit and Insert. Field objects read the current row
 * through currentValues(), which points at the buffer while a row is being edited, and they write
 * only into that buffer. post() turns the buffer into an INSERT or UPDATE and puts it back among
 * the rows. Fills, inserts, posts, deletes and cursor moves re-open the active detail record sets.
 * RecordEditGuard cancels an insert or edit that was never posted, and RowIterator walks the rows
 * through first() and next().
 */
#include "base/record_set.h"

#include "base/sql_connection.h"

#include <algorithm>

namespace quil {

namespace {
// Orders rows by one column, as the client-side order of a record set does.
struct RowLess {
    size_t column;
    bool operator()(const std::vector<SqlValue> &a, const std::vector<SqlValue> &b) const
    {
        // A strict less-than, as stable_sort and upper_bound require; rows with equal values keep
        // their relative order.
        return SqlValue::compare(a[column], b[column]) < 0;
    }
};
} // namespace

// Field ---------------------------------------------------------------------------------

Field::Field(RecordSet &recordSet, FieldDef def, int index)
    : m_recordSet(recordSet)
    , m_def(std::move(def))
    , m_index(index)
{
}

const SqlValue &Field::raw() const
{
    // This shared NULL is returned by reference when the record set is closed or the cursor points
    // at no row.
    static const SqlValue null;
    const SqlValue *row = m_recordSet.currentValues();
    return row ? row[m_index] : null;
}

SqlValue Field::converted(const SqlValue &value) const
{
    // NULL passes through unchanged for every type, so no conversion runs on it.
    if (value.isNull())
        return {};
    try {
        switch (m_def.type) {
        case FieldType::Integer:
        case FieldType::LargeInt:
        case FieldType::SmallInt:
            // Integer, LargeInt and SmallInt share one 64-bit form; no narrowing to 32 or 16 bits
            // happens here.
            return value.kind() == SqlValue::Kind::Integer ? value : SqlValue(value.toInt64());
        case FieldType::Float: return value.toDouble();
        case FieldType::Decimal: return value.toCurrency();
        case FieldType::Text:
        case FieldType::FixedText:
        case FieldType::LongText:
            return value.kind() == SqlValue::Kind::Text ? value : SqlValue(value.toText());
        case FieldType::TimeStamp:
            // Kept as it is, with its stored text if that was made in advance.
            return value.kind() == SqlValue::Kind::DateTime ? value : SqlValue(value.toDateTime());
        case FieldType::Date: return value.toDate();
        case FieldType::Time: return value.toTime();
        case FieldType::Blob: return value.toBytes();
        case FieldType::Any: return value;
        }
    } catch (const EQuilDataException &e) {
        // The field's name is put in front of the conversion message, so the operator sees which
        // field was rejected.
        throw EQuilDataException(QStringLiteral("Campo %1: %2").arg(m_def.name, e.message()));
    }
    return value;
}

SqlValue Field::value() const
{
    return converted(raw());
}

void Field::set(const SqlValue &value)
{
    m_recordSet.requireChangeable("alterar um campo");
    SqlValue v = converted(value);
    // Text longer than the declared size is cut, not refused: with size 128, a 130-character value
    // keeps its first 128 characters. Size 0 means no limit, and LongText is never cut.
    if (m_def.size > 0 && (m_def.type == FieldType::Text || m_def.type == FieldType::FixedText)
        && v.toText().size() > m_def.size)
        v = v.toText().left(m_def.size);
    m_recordSet.m_buffer[size_t(m_index)] = std::move(v);
    // This flag makes checkBrowseMode post the row rather than drop it.
    m_recordSet.m_modified = true;
}

// RecordSet -----------------------------------------------------------------------------

RecordSet::RecordSet(SqlConnection &connection, QString name, QString updateTable, SqlQuery base,
                     std::vector<FieldDef> fields)
    : m_connection(connection)
    , m_name(std::move(name))
    , m_updateTable(std::move(updateTable))
    , m_base(std::move(base))
    , m_query(m_base)
{
    // m_stored lists the ffInUpdate indices in definition order, and that order fixes the columns
    // of both INSERT and UPDATE.
    for (FieldDef &def : fields) {
        if (def.flags & ffInUpdate)
            m_stored.push_back(int(m_fields.size()));
        m_fields.push_back(std::unique_ptr<Field>(new Field(*this, std::move(def), int(m_fields.size()))));
    }
}

RecordSet::RecordSet(SqlConnection &connection, SqlQuery query)
    : m_connection(connection)
    , m_base(query)
    , m_query(std::move(query))
{
    // The fields follow the result's column order, so fill() takes its path without reordering.
    SqlResult result = connection.fetch(m_query);
    for (const QString &column : result.columns)
        m_fields.push_back(std::unique_ptr<Field>(new Field(*this, FieldDef{column}, int(m_fields.size()))));
    fill(std::move(result));
}

RecordSet::~RecordSet()
{
    // The links are removed in both directions, so neither a master nor a detail keeps a pointer
    // to a destroyed record set.
    if (m_master)
        std::erase(m_master->m_details, this);
    for (RecordSet *detail : m_details)
        detail->m_master = nullptr;
}

Field *RecordSet::findField(const QString &name) const
{
    for (const auto &f : m_fields) {
        if (f->name().compare(name, Qt::CaseInsensitive) == 0)
            return f.get();
    }
    return nullptr;
}

Field &RecordSet::field(const QString &name) const
{
    if (Field *f = findField(name))
        return *f;
    throw EQuilDataException(QStringLiteral("O campo %1 não existe no conjunto de dados %2.").arg(name, m_name));
}

Field *RecordSet::keyField() const
{
    for (const auto &f : m_fields) {
        // Only the first ffInKey field is returned, but locateWhere uses every ffInKey field.
        if (f->flags() & ffInKey)
            return f.get();
    }
    return nullptr;
}

void RecordSet::open(const SqlQuery &query)
{
    // The query given replaces the current one, so a later open() with no arguments runs this
    // filter again.
    m_query = query;
    open();
}

void RecordSet::open()
{
    // A pending row is discarded, not posted, before the rows are replaced.
    cancel();
    SqlQuery query = m_query;
    // The link condition goes on a copy, so m_query never collects master values across re-opens.
    // Without a master row the value is NULL, "column = ?" matches nothing, and the detail opens
    // empty.
    if (m_master)
        query.where(m_masterColumn + QStringLiteral(" = ?"), {m_masterField->value()});
    fill(m_connection.fetch(query));
}

void RecordSet::fill(SqlResult &&result)
{
    std::vector<int> columnOf;
    // When the result has exactly the fields' columns in the same order, its rows are moved in
    // whole.
    bool identity = result.columns.size() == qsizetype(m_fields.size());
    for (size_t i = 0; i < m_fields.size(); ++i) {
        const QString &name = m_fields[i]->name();
        int column = identity && result.columns[qsizetype(i)].compare(name, Qt::CaseInsensitive) == 0 ? int(i) : -1;
        if (column < 0) {
            identity = false;
            const auto found = std::find_if(result.columns.cbegin(), result.columns.cend(), [&](const QString &c) {
                return c.compare(name, Qt::CaseInsensitive) == 0;
            });
            // For example, fields A,B with result columns B,A,C give columnOf {1,0}, and C is left
            // out.
            column = found == result.columns.cend() ? -1 : int(found - result.columns.cbegin());
        }
        // A missing field throws before m_rows changes, so the previous rows stay.
        if (column < 0) {
            throw EQuilDataException(
                QStringLiteral("O campo %1 não existe no resultado do conjunto de dados %2.").arg(name, m_name));
        }
        columnOf.push_back(column);
    }
    if (identity) {
        m_rows = std::move(result.rows);
    } else {
        m_rows.clear();
        m_rows.reserve(result.rows.size());
        for (Row &source : result.rows) {
            Row row;
            row.reserve(m_fields.size());
            for (int column : columnOf)
                row.push_back(std::move(source[size_t(column)]));
            m_rows.push_back(std::move(row));
        }
    }
    m_state = State::Browse;
    // The state is set first because sortRows re-opens details, and they read this record set's
    // current row.
    sortRows();
}

void RecordSet::sortRows()
{
    if (m_orderField)
        std::stable_sort(m_rows.begin(), m_rows.end(), RowLess{size_t(m_orderField->m_index)});
    // After every fill or re-sort the cursor returns to the first row.
    m_current = 0;
    m_eof = m_rows.empty();
    notifyDetails();
}

void RecordSet::close()
{
    // Closing twice does nothing, and details are not notified again.
    if (m_state == State::Inactive)
        return;
    m_state = State::Inactive;
    m_rows.clear();
    m_buffer.clear();
    m_modified = false;
    m_current = 0;
    m_eof = true;
    notifyDetails();
}

const SqlValue *RecordSet::currentValues() const
{
    if (m_state == State::Edit || m_state == State::Insert)
        return m_buffer.data();
    // On an empty set m_current is 0 and fails this bound, so fields read NULL.
    if (m_state == State::Browse && m_current < m_rows.size())
        return m_rows[m_current].data();
    return nullptr;
}

void RecordSet::requireChangeable(const char *operation) const
{
    if (m_state != State::Edit && m_state != State::Insert) {
        throw EQuilDataException(QStringLiteral("Não é possível %1: o conjunto de dados %2 não está em inserção nem em edição.")
                                     .arg(QString::fromUtf8(operation), m_name));
    }
}

void RecordSet::checkBrowseMode()
{
    if (m_state == State::Inactive)
        throw EQuilDataException(QStringLiteral("O conjunto de dados %1 está fechado.").arg(m_name));
    // A changed row is posted and an untouched one is cancelled. If the post throws, the row stays
    // pending in Edit or Insert.
    if (m_state == State::Edit || m_state == State::Insert) {
        if (m_modified)
            post();
        else
            cancel();
    }
}

void RecordSet::moveTo(size_t row)
{
    // Details re-read only when the cursor really changes row.
    const bool moved = row != m_current;
    m_current = row;
    if (moved)
        notifyDetails();
}

void RecordSet::first()
{
    checkBrowseMode();
    m_eof = m_rows.empty();
    moveTo(0);
}

void RecordSet::next()
{
    checkBrowseMode();
    // At the last row the cursor stays where it is and only eof is raised, so fields still read
    // the last row.
    if (m_current + 1 < m_rows.size())
        moveTo(m_current + 1);
    else
        m_eof = true;
}

void RecordSet::last()
{
    checkBrowseMode();
    m_eof = m_rows.empty();
    moveTo(m_rows.empty() ? 0 : m_rows.size() - 1);
}

void RecordSet::insert()
{
    checkBrowseMode();
    if (m_updateTable.isEmpty())
        throw EQuilDataException(QStringLiteral("O conjunto de dados %1 é somente leitura.").arg(m_name));
    // The buffer starts as one NULL per field, and the after-insert handler then fills it.
    m_buffer.assign(m_fields.size(), SqlValue());
    m_state = State::Insert;
    m_modified = false;
    m_eof = false;
    if (m_afterInsert) {
        try {
            m_afterInsert();
        } catch (...) {
            // A handler failure cancels the half-made row before the exception goes on, so no
            // pending row survives it.
            cancel();
            throw;
        }
    }
    notifyDetails();
}

void RecordSet::edit()
{
    checkBrowseMode();
    if (m_rows.empty()) {
        insert();
        return;
    }
    if (m_updateTable.isEmpty())
        throw EQuilDataException(QStringLiteral("O conjunto de dados %1 é somente leitura.").arg(m_name));
    // The buffer is a copy, so m_rows keeps the database values that locateWhere needs to find the
    // row.
    m_buffer = m_rows[m_current];
    m_state = State::Edit;
    m_modified = false;
}

void RecordSet::checkRequired() const
{
    for (const auto &f : m_fields) {
        // Only stored fields are checked, because a required field that post never writes cannot
        // be filled through it.
        if ((f->flags() & ffRequired) && (f->flags() & ffInUpdate) && m_buffer[size_t(f->m_index)].isNull()) {
            const QString &label = f->label().isEmpty() ? f->name() : f->label();
            throw EQuilDataException(QStringLiteral("O campo \"%1\" precisa de um valor.").arg(label));
        }
    }
}

SqlParams RecordSet::locateWhere(QString &where) const
{
    // If any field has ffInKey, only the key fields locate the row; otherwise every ffInWhere
    // field does. For example, ID as key and NAME as stored give "ID = ?".
    unsigned flag = keyField() ? ffInKey : ffInWhere;
    QStringList terms;
    SqlParams params;
    // Values come from the rows, not the buffer, so an edit that changes a key still finds the row
    // by its old value.
    const Row &original = m_rows[m_current];
    for (const auto &f : m_fields) {
        if (!(f->flags() & flag))
            continue;
        const SqlValue &v = original[size_t(f->m_index)];
        // "= NULL" would match nothing, so a NULL needs IS NULL; such terms bind no parameter,
        // which keeps params in line with the ? marks.
        if (v.isNull()) {
            terms << f->name() + QStringLiteral(" IS NULL");
        } else {
            terms << f->name() + QStringLiteral(" = ?");
            params.push_back(v);
        }
    }
    if (terms.isEmpty()) {
        throw EQuilDataException(
            QStringLiteral("O conjunto de dados %1 não tem campos que localizem o registro.").arg(m_name));
    }
    where = terms.join(QStringLiteral(" AND "));
    return params;
}

const QString &RecordSet::insertSql()
{
    if (m_insertSql.isEmpty()) {
        QStringList columns;
        QStringList marks;
        for (int index : m_stored) {
            columns << m_fields[size_t(index)]->name();
            marks << QStringLiteral("?");
        }
        // For example, table T with stored fields A and B gives "INSERT INTO T (A, B) VALUES (?,
        // ?)".
        m_insertSql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                          .arg(m_updateTable, columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
    }
    return m_insertSql;
}

void RecordSet::post()
{
    // Both checks run before any statement, so a refused post leaves the row pending.
    requireChangeable("gravar");
    checkRequired();
    SqlParams params;
    params.reserve(m_stored.size());
    for (int index : m_stored)
        params.push_back(m_buffer[size_t(index)]);
    const bool inserting = m_state == State::Insert;
    if (inserting) {
        // The same text object every time: a sale's rows reuse one prepared statement.
        m_connection.executeRepeated(insertSql(), params);
    } else {
        QStringList columns;
        for (int index : m_stored)
            columns << m_fields[size_t(index)]->name();
        QString where;
        const SqlParams located = locateWhere(where);
        // The located values come after the SET values, in the order of the ? marks. For example,
        // stored A and B with key ID give "UPDATE T SET A = ?, B = ? WHERE ID = ?".
        params.insert(params.end(), located.begin(), located.end());
        m_connection.execute(QStringLiteral("UPDATE %1 SET %2 = ? WHERE %3")
                                 .arg(m_updateTable, columns.join(QStringLiteral(" = ?, ")), where),
                             params);
    }
    // The state changes only after the statement has succeeded, so a throwing execute leaves the
    // row pending.
    m_state = State::Browse;
    m_modified = false;
    if (!inserting && !m_orderField) {
        // An edited row keeps its place, so a loop that edits every row reaches them all.
        m_rows[m_current] = std::move(m_buffer);
        m_eof = false;
    } else {
        // With a client order, an edited row is taken out and inserted again where its new values
        // sort.
        if (!inserting)
            m_rows.erase(m_rows.begin() + qsizetype(m_current));
        placeCurrent(std::move(m_buffer));
    }
    // clear() puts the moved-from buffer into a known empty state.
    m_buffer.clear();
    notifyDetails();
}

void RecordSet::placeCurrent(Row row)
{
    auto at = m_rows.end();
    if (m_orderField)
        at = std::upper_bound(m_rows.begin(), m_rows.end(), row, RowLess{size_t(m_orderField->m_index)});
    const auto placed = m_rows.insert(at, std::move(row));
    m_current = size_t(placed - m_rows.begin());
    m_eof = false;
}

void RecordSet::cancel()
{
    if (m_state != State::Edit && m_state != State::Insert)
        return;
    const bool inserting = m_state == State::Insert;
    m_state = State::Browse;
    m_buffer.clear();
    m_modified = false;
    // eof is set again from the rows, because insert had cleared it for the new row.
    m_eof = m_rows.empty();
    // Only an abandoned insert notifies details, since an edit never re-opened them.
    if (inserting)
        notifyDetails();
}

RecordEditGuard::RecordEditGuard(RecordSet &recordSet, Start start) : m_recordSet(recordSet)
{
    // If insert or edit throws, the guard is never constructed and its destructor never runs.
    if (start == Insert)
        m_recordSet.insert();
    else
        m_recordSet.edit();
}

RecordEditGuard::~RecordEditGuard()
{
    if (m_posted)
        return;
    try {
        m_recordSet.cancel();
    } catch (...) {
        // The row is already dropped; only its details failed to read again, and the
        // failure that brought us here is the one the caller must see.
    }
}

void RecordEditGuard::post()
{
    m_recordSet.post();
    // The flag is set only after post returns, so the destructor still cancels a failed post.
    m_posted = true;
}

void RecordSet::remove()
{
    // Any pending row is dropped first, so the delete targets the stored row under the cursor.
    cancel();
    if (m_state == State::Inactive)
        throw EQuilDataException(QStringLiteral("O conjunto de dados %1 está fechado.").arg(m_name));
    if (m_rows.empty())
        throw EQuilDataException(QStringLiteral("O conjunto de dados %1 não tem registro para excluir.").arg(m_name));
    if (m_updateTable.isEmpty())
        throw EQuilDataException(QStringLiteral("O conjunto de dados %1 é somente leitura.").arg(m_name));
    QString where;
    const SqlParams params = locateWhere(where);
    m_connection.execute(QStringLiteral("DELETE FROM %1 WHERE %2").arg(m_updateTable, where), params);
    m_rows.erase(m_rows.begin() + qsizetype(m_current));
    // For example, with 3 rows and the cursor at 2, the erase leaves 2 rows and the cursor at 1;
    // deleting the only row leaves the cursor at 0.
    if (m_current >= m_rows.size() && m_current > 0)
        --m_current;
    m_eof = m_rows.empty();
    notifyDetails();
}

void RecordSet::setOrderBy(const QString &fieldName)
{
    // An unknown name throws from field(); an empty name clears the order without moving the rows.
    m_orderField = fieldName.isEmpty() ? nullptr : &field(fieldName);
    if (m_state == State::Browse && m_orderField)
        sortRows();
}

void RecordSet::setMaster(RecordSet &master, const QString &column, Field &masterField)
{
    if (m_master)
        std::erase(m_master->m_details, this);
    m_master = &master;
    m_masterColumn = column;
    m_masterField = &masterField;
    // Nothing is re-opened here; the link takes effect at the detail's next open().
    master.m_details.push_back(this);
}

void RecordSet::notifyDetails()
{
    for (RecordSet *detail : m_details) {
        // Inactive details are skipped; they read the master row when they are opened.
        if (detail->isActive())
            detail->open();
    }
}

// RowIterator ---------------------------------------------------------------------------

bool RowIterator::hasNext()
{
    // The first call moves to row 0 and reports whether any row exists. Each later call advances
    // and returns false once next() has raised eof.
    if (!m_started) {
        m_started = true;
        m_recordSet->first();
        return !m_recordSet->isEmpty();
    }
    m_recordSet->next();
    return !m_recordSet->eof();
}

} // namespace quil
