#pragma once

#include "base/base_dao.h"
#include "base/exception.h"
#include "server/server_database.h"

namespace quil {

QUIL_EXCEPTION(EServerBaseDAOException, Exception);

// Base of every server DAO: its record sets run on ServerConnection(). Constructing the
// first one in the process creates (and upgrades) the server connection.
class TServerBaseDAO : public TQuilBaseDAO {
public:
    SqlConnection &Connection() const override { return m_connection; }

protected:
    TServerBaseDAO() : m_connection(ServerConnection()) {}

private:
    SqlConnection &m_connection;
};

} // namespace quil
