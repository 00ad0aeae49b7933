/*
 * Finds a registered device by its API key, by two routes: through the business object's DAO,
 * which gives the ID, description and courtesy value, or by a direct parameterised query on a
 * given SqlConnection, which gives ID, name, serial and key. Both routes answer nothing when no
 * row matches or when the row is marked deleted with EQP_EXCLUIDO = 1.
 */
#include "server/equipamento_bc.h"

namespace quil {

std::optional<ServerEquipamento> TServerEquipamentoBC::FindRegistered(const QString &pApiKey)
{
    TServerEquipamentoDAO &dao = Persistence();
    dao.FilterEquipamentoByApiKey(pApiKey);
    // Only the current row of the filtered DAO is read; any EQP_EXCLUIDO value other than 1 counts
    // as active.
    if (dao.Equipamento.isEmpty() || dao.EquipamentoEQP_EXCLUIDO.asInteger() == 1)
        return std::nullopt;
    return ServerEquipamento{dao.EquipamentoEQP_ID.asLargeInt(), dao.EquipamentoEQP_DESCRICAO.asString(),
                             dao.EquipamentoEQP_CORTESIA.asInteger()};
}

std::optional<ServerEquipamentoRow> FindServerEquipamento(SqlConnection &db, const QString &pApiKey)
{
    RowIterator rows = db.asIterator(QStringLiteral("SELECT EQP_ID, EQP_NOME, EQP_SERIAL, EQP_APIKEY, EQP_EXCLUIDO"
                                                    " FROM EQUIPAMENTO WHERE EQP_APIKEY = ?"),
                                     {pApiKey});
    // Only the first matching row is read; the key is bound as a parameter rather than spliced
    // into the SQL.
    if (!rows.hasNext() || rows.field(QStringLiteral("EQP_EXCLUIDO")).asInteger() == 1)
        return std::nullopt;
    return ServerEquipamentoRow{rows.field(QStringLiteral("EQP_ID")).asLargeInt(),
                                rows.field(QStringLiteral("EQP_NOME")).asString(),
                                rows.field(QStringLiteral("EQP_SERIAL")).asString(),
                                rows.field(QStringLiteral("EQP_APIKEY")).asString()};
}

} // namespace quil
