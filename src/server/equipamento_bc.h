#pragma once

#include "server/equipamento_dao.h"
#include "server/server_base_bc.h"

#include <optional>

namespace quil {

QUIL_EXCEPTION(EServerEquipamentoBCException, Exception);

// What the terminal takes over from its own equipment row on the server.
struct ServerEquipamento {
    qint64 id = 0;
    QString descricao;
    int cortesia = 0;
};

// The equipment row of a key as a fresh terminal stores it.
struct ServerEquipamentoRow {
    qint64 id = 0;
    QString nome;
    QString serial;
    QString apikey;
};

// The equipment row of that key read through `db` (a connection of the caller's: no schema
// upgrade runs), or nothing when the server has none or has withdrawn it.
std::optional<ServerEquipamentoRow> FindServerEquipamento(SqlConnection &db, const QString &pApiKey);

class TServerEquipamentoBC : public TServerBaseBC<TServerEquipamentoDAO> {
public:
    QString className() const override { return QStringLiteral("TServerEquipamentoBC"); }

    // The equipment row of that key, or nothing when the server has none or has withdrawn
    // it (EQP_EXCLUIDO = 1).
    std::optional<ServerEquipamento> FindRegistered(const QString &pApiKey);
};

} // namespace quil
