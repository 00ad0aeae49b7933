#pragma once

#include "base/sql_query.h"
#include "base/sql_value.h"

#include <QString>
#include <functional>
#include <memory>
#include <vector>

namespace quil {

class RecordSet;
class SqlConnection;
struct SqlResult;

// Type of a field: how its values are kept, converted on set() and read.
enum class FieldType {
    Integer,   // 32-bit integer
    LargeInt,  // 64-bit integer
    SmallInt,
    Float,
    Decimal,   // decimal 15,2, held as Currency
    Text,      // text of at most `size` characters (longer values are cut on set())
    FixedText, // fixed-length text of `size` characters (CHAR)
    LongText,
    TimeStamp, // QDateTime, local time
    Date,
    Time,
    Blob,      // QByteArray
    Any,       // whatever the engine gives; the fields of statement-runner results
};

// Flags of a field definition.
enum FieldFlag : unsigned {
    ffRequired = 1, // post refuses a NULL value
    ffInUpdate = 2, // written by post
    ffInWhere = 4,  // locates the row on update/delete when the record set has no key field
    ffInKey = 8,    // identifies the row (FilterById, update, delete)
    ffJoined = 0,   // from a joined table: read-only, never written
    ffStored = ffInUpdate | ffInWhere,
    ffKey = ffStored | ffInKey,
};

// One field of a record set, as a DAO declares it: name (the column or alias), type,
// size of a text, display label and flags.
//
//   {"FVE_ID",     Integer, 0,   "Identificador", ffKey | ffRequired},
//   {"FVE_EAN",    Text,    128, "Código Barra",  ffStored | ffRequired},
//   {"FIC_EVE_ID", Integer, 0,   "Evento",        ffJoined},
struct FieldDef {
    QString name;
    FieldType type = FieldType::Any;
    int size = 0;
    QString label = {};
    unsigned flags = ffJoined;
};

// A field of a record set: reads and writes the value of the current row. DAOs resolve
// their fields once, at construction (`Field &VendaFVE_ID`), so business code never looks
// fields up by string.
//
// Reading a record set without a current row (closed or empty) gives NULL. Writing needs
// the record set in insert or edit state; set() converts the value to the field's type.
class Field {
public:
    Field(const Field &) = delete;
    Field &operator=(const Field &) = delete;

    const QString &name() const { return m_def.name; }
    FieldType type() const { return m_def.type; }
    int size() const { return m_def.size; }
    const QString &label() const { return m_def.label; }
    unsigned flags() const { return m_def.flags; }
    bool isRequired() const { return m_def.flags & ffRequired; }
    RecordSet &recordSet() const { return m_recordSet; }

    bool isNull() const { return raw().isNull(); }
    // The value as the row holds it, before conversion to the field's type: for readers
    // that take the stored text form as it is.
    const SqlValue &raw() const;
    // The value of the current row in the field's type.
    SqlValue value() const;
    int asInteger() const { return int(value().toInt64()); }
    qint64 asLargeInt() const { return value().toInt64(); }
    double asFloat() const { return value().toDouble(); }
    Currency asCurrency() const { return value().toCurrency(); }
    QString asString() const { return value().toText(); }
    QDateTime asDateTime() const { return value().toDateTime(); }
    QDate asDate() const { return value().toDate(); }
    QTime asTime() const { return value().toTime(); }
    QByteArray asBytes() const { return value().toBytes(); }

    void set(const SqlValue &value);
    void setNull() { set(SqlValue()); }

private:
    friend class RecordSet;
    Field(RecordSet &recordSet, FieldDef def, int index);
    SqlValue converted(const SqlValue &value) const;

    RecordSet &m_recordSet;
    FieldDef m_def;
    int m_index;
};

// A named SQL record set: a base query, fixed fields, and every row of its last open held
// in memory with a current row.
//
//   rs.open(rs.query().where("FIC_EVE_ID = ?", {eventoId}));   // filter: base + WHERE
//   for (rs.first(); !rs.eof(); rs.next()) { ... field.asString() ... }
//
//   rs.insert();                 // runs the after-insert handler (defaults, new id)
//   VendaFVE_EAN.set(ean);
//   rs.post();                   // INSERT into the update table, committed unless a
//                                // transaction is active
//   rs.edit(); ...; rs.post();   // UPDATE located by the key fields
//
// Post writes the fields flagged ffInUpdate to the update table with bound parameters;
// rows are located by the ffInKey fields (or, without any, the ffInWhere fields) with the
// values read from the database. A record set without an update table is read-only.
//
// Navigation, insert() and edit() while a changed row is pending post it first; open()
// and close() discard it. Not copyable; DAOs own their record sets.
class RecordSet {
public:
    enum class State { Inactive, Browse, Edit, Insert };

    // A DAO's record set. updateTable names the table post writes to (empty: read-only).
    RecordSet(SqlConnection &connection, QString name, QString updateTable, SqlQuery base, std::vector<FieldDef> fields);
    // A read-only record set of a statement's result, opened at once; its fields (type
    // Any) are the result's columns.
    RecordSet(SqlConnection &connection, SqlQuery query);
    ~RecordSet();
    RecordSet(const RecordSet &) = delete;
    RecordSet &operator=(const RecordSet &) = delete;

    const QString &name() const { return m_name; }
    const QString &updateTable() const { return m_updateTable; }
    SqlConnection &connection() const { return m_connection; }

    // Fields, in definition order. Names are matched without regard to letter case.
    Field &field(const QString &name) const;
    Field *findField(const QString &name) const;
    Field &field(int index) const { return *m_fields.at(size_t(index)); }
    int fieldCount() const { return int(m_fields.size()); }
    // The first ffInKey field, or nullptr.
    Field *keyField() const;

    // A copy of the base query, to add a filter to and pass to open(query).
    SqlQuery query() const { return m_base; }
    // Runs the query given (which stays the record set's query) / the current query again.
    void open(const SqlQuery &query);
    void open();
    void close();
    bool isActive() const { return m_state != State::Inactive; }
    State state() const { return m_state; }

    int recordCount() const { return int(m_rows.size()); }
    bool isEmpty() const { return m_rows.empty(); }
    // True once next() went past the last row, and on an empty record set.
    bool eof() const { return m_eof; }
    void first();
    void next();
    void last();

    // A new row, filled by the after-insert handler; it becomes the current row.
    void insert();
    // Edits the current row; on an empty record set inserts instead.
    void edit();
    void post();
    void cancel();
    // Deletes the current row from the database and from the rows.
    void remove();

    // Runs right after insert(), before the caller sets any field: defaults and new ids.
    void setAfterInsert(std::function<void()> handler) { m_afterInsert = std::move(handler); }
    // Keeps the rows ordered by this field on the client (empty name: the query's order).
    void setOrderBy(const QString &fieldName);
    // Makes this a detail of master: its query gets "column = <masterField of the
    // master's current row>" and, while open, it re-reads whenever that row changes.
    // Without a master row the detail is empty.
    void setMaster(RecordSet &master, const QString &column, Field &masterField);

private:
    friend class Field;
    using Row = std::vector<SqlValue>;

    const SqlValue *currentValues() const;
    void checkBrowseMode();
    void requireChangeable(const char *operation) const;
    void moveTo(size_t row);
    void placeCurrent(Row row);
    void notifyDetails();
    void sortRows();
    void fill(SqlResult &&result);
    SqlParams locateWhere(QString &where) const;
    void checkRequired() const;
    const QString &insertSql();

    SqlConnection &m_connection;
    QString m_name;
    QString m_updateTable;
    SqlQuery m_base;
    SqlQuery m_query;
    std::vector<std::unique_ptr<Field>> m_fields;
    std::vector<int> m_stored; // the ffInUpdate fields, written by post
    QString m_insertSql;       // built at the first insert

    State m_state = State::Inactive;
    std::vector<Row> m_rows;
    size_t m_current = 0;
    bool m_eof = true;
    Row m_buffer;
    bool m_modified = false;

    std::function<void()> m_afterInsert;
    Field *m_orderField = nullptr;
    RecordSet *m_master = nullptr;
    QString m_masterColumn;
    Field *m_masterField = nullptr;
    std::vector<RecordSet *> m_details;
};

// One insert or edit of a record set that never outlives its failure: unless post() went
// through, the guard cancels the pending row when it goes out of scope, so a row that could
// not be filled or posted is never posted later by a navigation or the next insert. What
// failed goes on to the caller unchanged. Use it for every insert or edit whose fields are
// set and posted at once:
//
//   RecordEditGuard row(Reimpressao, RecordEditGuard::Insert);   // Reimpressao.insert()
//   ReimpressaoFRE_FIC_ID.set(fichaId);
//   row.post();
class RecordEditGuard {
public:
    enum Start { Insert, Edit };

    // Starts the row: insert(), or edit() (which inserts on an empty record set).
    RecordEditGuard(RecordSet &recordSet, Start start);
    // Cancels the row unless it was posted; never throws.
    ~RecordEditGuard();
    RecordEditGuard(const RecordEditGuard &) = delete;
    RecordEditGuard &operator=(const RecordEditGuard &) = delete;

    void post();

private:
    RecordSet &m_recordSet;
    bool m_posted = false;
};

// Forward iterator over a statement's rows; owns its record set.
//
//   auto rows = conn.asIterator("SELECT EVE_ID, EVE_NOME FROM EVENTO");
//   while (rows.hasNext())
//       names << rows.field("EVE_NOME").asString();
class RowIterator {
public:
    explicit RowIterator(std::unique_ptr<RecordSet> recordSet) : m_recordSet(std::move(recordSet)) {}

    // Moves to the next row (the first call: to the first row); false when there is none.
    bool hasNext();
    Field &field(const QString &name) const { return m_recordSet->field(name); }
    Field &field(int index) const { return m_recordSet->field(index); }
    RecordSet &recordSet() const { return *m_recordSet; }

private:
    std::unique_ptr<RecordSet> m_recordSet;
    bool m_started = false;
};

} // namespace quil
