#pragma once

#include "base/base_dao.h"
#include "ticket/store/ticket_database.h"

namespace quil {

// Base of every terminal DAO: its record sets run on TicketConnection(). Constructing
// the first one in the process opens (and upgrades) the terminal database.
class TTicketBaseDAO : public TQuilBaseDAO {
public:
    SqlConnection &Connection() const override { return m_connection; }

protected:
    TTicketBaseDAO() : m_connection(TicketConnection()) {}

private:
    SqlConnection &m_connection;
};

} // namespace quil
