#pragma once

#include "base/call_log.h"
#include "base/exception.h"

#include <memory>

namespace quil {

// Raised when a business object is asked for a data-access object it does not have.
QUIL_EXCEPTION(EQuilPersistenceException, Exception);

// Base of every business object: creates and owns one data-access object of class T
// (which opens its store's connection on the first construction in the process).
//
//   class TTicketFichaBC : public TTicketBaseBC<TTicketFichaDAO> {
//   public:
//       QString className() const override { return QStringLiteral("TTicketFichaBC"); }
//       void Save(const TFichaDTO &pObj, qint64 pEventoId);
//   };
//
//   auto &dao = Persistence();
//   runInTransaction<ETicketFichaBCException>(dao.Connection(), [&] { ... dao.Venda.post(); });
template <class T>
class TQuilBaseBC : public CallLogged {
public:
    TQuilBaseBC() : m_persistence(std::make_unique<T>()) {}
    TQuilBaseBC(const TQuilBaseBC &) = delete;
    TQuilBaseBC &operator=(const TQuilBaseBC &) = delete;

    T &Persistence() const
    {
        if (!m_persistence)
            throw EQuilPersistenceException(QStringLiteral("Persistence does not exist!"));
        return *m_persistence;
    }

protected:
    std::unique_ptr<T> m_persistence;
};

} // namespace quil
