#pragma once

#include "base/call_log.h"
#include "base/exception.h"
#include "base/record_set.h"
#include "base/sql_connection.h"

#include <memory>
#include <vector>

namespace quil {

QUIL_EXCEPTION(EQuilBaseDAOException, Exception);

// What a DAO declares for each of its record sets.
struct RecordSetDef {
    QString name;               // unique in the DAO; FilterById & co. find it by this name
    QString updateTable;        // the table post writes to; empty: read-only
    QString sql;                // base SELECT (joins allowed), without WHERE or ORDER BY
    std::vector<FieldDef> fields;
    QString orderBy = {};       // base order, for the rare record set that has one
};

// Base of every data-access object: a container of named record sets on its store's
// connection, plus the store's queries as methods. A store's base DAO overrides
// Connection(); concrete DAOs declare record sets and fields in their constructor:
//
//   class TTicketFichaDAO : public TTicketBaseDAO {
//   public:
//       TTicketFichaDAO();
//       QString className() const override { return QStringLiteral("TTicketFichaDAO"); }
//       RecordSet &Venda;
//       Field &VendaFVE_ID;
//       Field &VendaFVE_EAN;
//       ...
//   };
//
//   using enum FieldType;
//   TTicketFichaDAO::TTicketFichaDAO()
//       : Venda(addRecordSet({"Venda", "FICHA_VENDA",
//             "SELECT FICHA_VENDA.FVE_ID, ..., FICHA.FIC_EVE_ID FROM FICHA_VENDA INNER JOIN FICHA ON (...)",
//             {{"FVE_ID", Integer, 0, "Identificador", ffKey | ffRequired},
//              {"FVE_EAN", Text, 128, "Código Barra", ffStored | ffRequired},
//              {"FIC_EVE_ID", Integer, 0, "Evento", ffJoined}, ...}}))
//       , VendaFVE_ID(Venda.field("FVE_ID"))
//       , VendaFVE_EAN(Venda.field("FVE_EAN"))
//   {
//       Venda.setAfterInsert([this] {
//           VendaFVE_ID.set(TicketNextId("FICHA_VENDA", "FVE_ID"));
//           VendaFVE_DTHR.set(QDateTime::currentDateTime());
//       });
//   }
//
// Single-threaded; each DAO has its own record sets, so a filter applied through one DAO
// is not seen through another.
class TQuilBaseDAO : public CallLogged {
public:
    ~TQuilBaseDAO() override;
    TQuilBaseDAO(const TQuilBaseDAO &) = delete;
    TQuilBaseDAO &operator=(const TQuilBaseDAO &) = delete;

    // The connection of the DAO's store.
    virtual SqlConnection &Connection() const = 0;

    // The record set of that name, or nullptr.
    RecordSet *findRecordSet(const QString &name) const;

    // Re-opens the record set with its base query plus "key = id" (the first ffInKey
    // field). Raises EQuilBaseDAOException without a record set (a name that none bears)
    // or without a key field.
    void FilterById(RecordSet *recordSet, qint64 id);
    void FilterById(RecordSet &recordSet, qint64 id) { FilterById(&recordSet, id); }
    void FilterById(const QString &name, qint64 id) { FilterById(findRecordSet(name), id); }
    // FilterById with id 0: no rows, ready for inserts.
    void OpenEmpty(RecordSet *recordSet) { FilterById(recordSet, 0); }
    void OpenEmpty(RecordSet &recordSet) { FilterById(&recordSet, 0); }
    void OpenEmpty(const QString &name) { FilterById(findRecordSet(name), 0); }
    // Re-opens the record set with its base query alone (every row).
    void FecthAll(RecordSet &recordSet) { recordSet.open(recordSet.query()); }
    void FecthAll(const QString &name);

protected:
    TQuilBaseDAO() = default;
    // Creates a record set on Connection(); call from the derived constructor.
    RecordSet &addRecordSet(RecordSetDef def);
    // Runs `sql`, whose one parameter is an id, for each of `ids` in one transaction (the
    // marks of a delivered batch: all of them or none).
    void ExecuteForEachId(const QString &sql, const std::vector<qint64> &ids);

private:
    std::vector<std::unique_ptr<RecordSet>> m_recordSets;
};

} // namespace quil
