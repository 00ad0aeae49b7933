#pragma once

#include "base/exception.h"
#include "server/server_base_dao.h"

#include <QDateTime>
#include <vector>

namespace quil {

QUIL_EXCEPTION(EServerEquipamentoDAOExcpetion, Exception);

// One movement of a register (EQUIPAMENTO_CAIXA_ITEM) as the server keeps it: ECI_TIPO 1 for
// the opening float, -1 for a withdrawal; the time may be empty.
struct ServerCaixaItemRow {
    int tipo = 0;
    SqlValue dataHora;
    Currency valor;
    QString descricao;
};

// Whether the server's register `pCaixaId` holds that item already: same type, time, value
// and description (an item is never changed, so this is its natural key).
bool ServerCaixaItemHeld(SqlConnection &db, qint64 pCaixaId, const ServerCaixaItemRow &pItem);
// Inserts the item under the server's register, its key drawn from SEQ_ECI_ID inside the
// INSERT, in the caller's transaction.
void InsertServerCaixaItem(SqlConnection &db, qint64 pCaixaId, const ServerCaixaItemRow &pItem);

// The server's equipment rows and its cash register rows. Posted rows are written at once
// unless the caller runs a transaction; this object opens none.
class TServerEquipamentoDAO : public TServerBaseDAO {
public:
    TServerEquipamentoDAO();
    QString className() const override { return QStringLiteral("TServerEquipamentoDAO"); }

    // Re-opens "Equipamento" with the rows of that equipment key (a bound parameter).
    void FilterEquipamentoByApiKey(const QString &pApiKey);
    // The cash register row of that equipment and event opened at that moment, or 0: how a
    // terminal finds the row an interrupted upload already wrote.
    qint64 FindCaixaId(qint64 pEquipamentoId, qint64 pEventoId, const QDateTime &pAbertura);
    // Writes a register's items under the server's register `pCaixaId`, in the caller's
    // transaction; with `pSkipHeld` those the register holds already are left out (a register
    // an earlier run or other software wrote).
    void InsertCaixaItens(qint64 pCaixaId, const std::vector<ServerCaixaItemRow> &pItens, bool pSkipHeld);

    RecordSet &Equipamento;
    RecordSet &Caixa;
    Field &EquipamentoEQP_ID;
    Field &EquipamentoEQP_NOME;
    Field &EquipamentoEQP_DESCRICAO;
    Field &EquipamentoEQP_CORTESIA;
    Field &EquipamentoEQP_SERIAL;
    Field &EquipamentoEQP_APIKEY;
    Field &EquipamentoEQP_EXCLUIDO;
    Field &EquipamentoEQP_CAIXA_SITUACAO;
    // Drawn from SEQ_EQC_ID when a row is inserted; readable before and after the post.
    Field &CaixaEQC_ID;
    Field &CaixaEQC_EQP_ID;
    Field &CaixaEQC_EVE_ID;
    Field &CaixaEQC_DTHR_ABERTURA;
    Field &CaixaEQC_DTHR_FECHAMENTO;
    Field &CaixaEQC_ONLINE;
};

} // namespace quil
