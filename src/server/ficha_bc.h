/*
 * Business class for fichas; it adds nothing but its class name to the generic base over
 * TServerFichaDAO.
 */
#pragma once

#include "server/ficha_dao.h"
#include "server/server_base_bc.h"

namespace quil {

QUIL_EXCEPTION(EServerFichaBCException, Exception);

class TServerFichaBC : public TServerBaseBC<TServerFichaDAO> {
public:
    QString className() const override { return QStringLiteral("TServerFichaBC"); }
};

} // namespace quil
