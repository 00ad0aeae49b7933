/*
 * Business class for events; it adds nothing but its class name to the generic base over
 * TServerEventoDAO.
 */
#pragma once

#include "server/evento_dao.h"
#include "server/server_base_bc.h"

namespace quil {

QUIL_EXCEPTION(EServerEventoBCException, Exception);

class TServerEventoBC : public TServerBaseBC<TServerEventoDAO> {
public:
    QString className() const override { return QStringLiteral("TServerEventoBC"); }
};

} // namespace quil
