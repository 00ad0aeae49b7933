#pragma once

#include "base/exception.h"
#include "server/server_base_dao.h"

namespace quil {

QUIL_EXCEPTION(EServerReimpressaoDAOException, Exception);

class TServerReimpressaoDAO : public TServerBaseDAO {
public:
    TServerReimpressaoDAO();
    QString className() const override { return QStringLiteral("TServerReimpressaoDAO"); }

    // How many reprints of that ficha by that equipment at that moment the server holds.
    qint64 CountReimpressoes(qint64 pFichaId, qint64 pEquipamentoId, const QDateTime &pDataHora);

    RecordSet &FichaReimpressao;
    // Drawn from SEQ_FRE_ID when a row is inserted; readable before and after the post.
    Field &FichaReimpressaoFRE_ID;
    Field &FichaReimpressaoEVE_ID;
    Field &FichaReimpressaoFRE_FIC_ID;
    Field &FichaReimpressaoFRE_EQP_ID;
    Field &FichaReimpressaoFRE_ONLINE;
    Field &FichaReimpressaoFRE_DATA_HORA;
};

} // namespace quil
