#include "server/reimpressao_bc.h"

#include "shell/helpful.h"

namespace quil {

void TServerReimpressaoBC::Save(const std::vector<TFichaReimpressaoDTO> &pObjList)
{
    for (const TFichaReimpressaoDTO &reimpressao : pObjList) {
        // Converted before the row is inserted, so a bad text draws no key.
        const QDateTime dataHora = StrToDateTimeBR(reimpressao.dataHora);
        TServerReimpressaoDAO &dao = Persistence();
        if (!dao.FichaReimpressao.isActive())
            dao.OpenEmpty(dao.FichaReimpressao);
        dao.FichaReimpressao.insert();
        dao.FichaReimpressaoFRE_FIC_ID.set(reimpressao.fichaId);
        dao.FichaReimpressaoFRE_EQP_ID.set(reimpressao.equipamentoId);
        dao.FichaReimpressaoFRE_DATA_HORA.set(dataHora);
        dao.FichaReimpressao.post();
    }
}

} // namespace quil
