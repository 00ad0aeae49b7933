#pragma once

#include "base/exception.h"
#include "server/server_base_dao.h"

namespace quil {

QUIL_EXCEPTION(EServerEventoDAOException, Exception);

class TServerEventoDAO : public TServerBaseDAO {
public:
    QString className() const override { return QStringLiteral("TServerEventoDAO"); }

    // Every event of the server, withdrawn and closed ones included, newest id first,
    // with every column of its category and organiser (NULL where it has none).
    RowIterator FindAllEventos();
};

} // namespace quil
