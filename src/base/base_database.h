#pragma once

#include "base/call_log.h"
#include "base/exception.h"
#include "base/sql_connection.h"

namespace quil {

QUIL_EXCEPTION(EQuilBaseDatabaseException, Exception);

// Base of each store's database module: owns the store's one connection. The derived
// module's Configures (a call-logged operation) gives the connection its backend and,
// for the terminal store, opens it.
class TQuilBaseDatabase : public CallLogged {
public:
    TQuilBaseDatabase(const TQuilBaseDatabase &) = delete;
    TQuilBaseDatabase &operator=(const TQuilBaseDatabase &) = delete;

    virtual void Configures() = 0;
    SqlConnection &connection() { return m_connection; }

protected:
    TQuilBaseDatabase() = default;

private:
    SqlConnection m_connection;
};

} // namespace quil
