#include "server/reimpressao_bc.h"

#include "shell/helpful.h"

#include <map>
#include <tuple>

namespace quil {

void TServerReimpressaoBC::Save(const std::vector<TFichaReimpressaoDTO> &pObjList)
{
    // Per ficha, equipment and moment: how many the server held, how many of the list came.
    std::map<std::tuple<qint64, qint64, QDateTime>, std::pair<qint64, qint64>> seen;
    for (const TFichaReimpressaoDTO &reimpressao : pObjList) {
        // Converted before the row is inserted, so a bad text draws no key.
        const QDateTime dataHora = StrToDateTimeBR(reimpressao.dataHora);
        TServerReimpressaoDAO &dao = Persistence();
        const auto key = std::make_tuple(reimpressao.fichaId, reimpressao.equipamentoId, dataHora);
        auto found = seen.find(key);
        if (found == seen.end())
            found = seen.emplace(key, std::make_pair(dao.CountReimpressoes(reimpressao.fichaId, reimpressao.equipamentoId,
                                                                           dataHora),
                                                     qint64(0)))
                        .first;
        if (++found->second.second <= found->second.first)
            continue; // a run whose marks were lost sent this one already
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
