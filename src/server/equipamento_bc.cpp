#include "server/equipamento_bc.h"

namespace quil {

std::optional<ServerEquipamento> TServerEquipamentoBC::FindRegistered(const QString &pApiKey)
{
    TServerEquipamentoDAO &dao = Persistence();
    dao.FilterEquipamentoByApiKey(pApiKey);
    if (dao.Equipamento.isEmpty() || dao.EquipamentoEQP_EXCLUIDO.asInteger() == 1)
        return std::nullopt;
    return ServerEquipamento{dao.EquipamentoEQP_ID.asLargeInt(), dao.EquipamentoEQP_DESCRICAO.asString(),
                             dao.EquipamentoEQP_CORTESIA.asInteger()};
}

} // namespace quil
