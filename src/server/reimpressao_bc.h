#pragma once

#include "server/reimpressao_dao.h"
#include "server/server_base_bc.h"
#include "web/dto.h"

#include <vector>

namespace quil {

QUIL_EXCEPTION(EServerReimpressaoBCException, Exception);

class TServerReimpressaoBC : public TServerBaseBC<TServerReimpressaoDAO> {
public:
    QString className() const override { return QStringLiteral("TServerReimpressaoBC"); }

    // Stores each reprint of the list as a new FICHA_REIMPRESSAO row, in list order, each
    // written at once (or with the caller's transaction), except those the server holds
    // already: of the reprints of one ficha by one equipment at one moment, the list adds
    // only as many as the server lacks, so a list sent again after its marks were lost
    // doubles nothing. A row that fails (a ficha the server does not hold, a date-time that
    // is not dd/mm/yyyy hh:mm:ss) ends the list with its error; the rows before it stay. An
    // empty list touches nothing.
    void Save(const std::vector<TFichaReimpressaoDTO> &pObjList);
};

} // namespace quil
