/*
 * Implements the record-set container of the base DAO. Record sets are created on the store's
 * connection and kept in declaration order. They are found by name and re-opened either on their
 * key or on their base query alone.
 */
#include "base/base_dao.h"

namespace quil {

TQuilBaseDAO::~TQuilBaseDAO() = default;

void TQuilBaseDAO::ExecuteForEachId(const QString &sql, const std::vector<qint64> &ids)
{
    Transaction tx(Connection());
    for (qint64 id : ids)
        Connection().execute(sql, {id}, false); // the transaction commits them together
    tx.commit();
}

RecordSet &TQuilBaseDAO::addRecordSet(RecordSetDef def)
{
    SqlQuery base(def.sql);
    if (!def.orderBy.isEmpty())
        base.orderBy(def.orderBy);
    // Held through unique_ptr so that the references returned here, which derived DAOs keep as
    // members, stay valid while the vector grows.
    m_recordSets.push_back(std::make_unique<RecordSet>(Connection(), std::move(def.name), std::move(def.updateTable),
                                                       std::move(base), std::move(def.fields)));
    return *m_recordSets.back();
}

RecordSet *TQuilBaseDAO::findRecordSet(const QString &name) const
{
    for (const auto &rs : m_recordSets) {
        if (rs->name() == name)
            return rs.get();
    }
    return nullptr;
}

void TQuilBaseDAO::FilterById(RecordSet *recordSet, qint64 id)
{
    if (!recordSet)
        throw EQuilBaseDAOException(QStringLiteral("Nenhum DataSet foi informado para filtragem!"));
    const Field *key = recordSet->keyField();
    if (!key)
        throw EQuilBaseDAOException(QStringLiteral("Nenhum campo foi definido como chave em seu DataSet!"));
    // With an update table the key is qualified, as in FICHA_VENDA.FVE_ID = ?, so the condition
    // names that table's column even when the base SELECT joins others. OpenEmpty passes id 0
    // here.
    const QString column =
        recordSet->updateTable().isEmpty() ? key->name() : recordSet->updateTable() + QLatin1Char('.') + key->name();
    recordSet->open(recordSet->query().where(column + QStringLiteral(" = ?"), {id}));
}

void TQuilBaseDAO::FecthAll(const QString &name)
{
    // An unknown name raises here, because the FecthAll overload it calls takes a reference.
    RecordSet *recordSet = findRecordSet(name);
    if (!recordSet)
        throw EQuilBaseDAOException(QStringLiteral("O DataSet %1 não existe!").arg(name));
    FecthAll(*recordSet);
}

} // namespace quil
