#pragma once

#include "base/exception.h"
#include "server/server_base_dao.h"

namespace quil {

QUIL_EXCEPTION(EServerReimpressaoDAOException, Exception);

class TServerReimpressaoDAO : public TServerBaseDAO {
public:
    TServerReimpressaoDAO();
    QString className() const override { return QStringLiteral("TServerReimpressaoDAO"); }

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
