#pragma once

#include "base/exception.h"
#include "server/server_base_dao.h"

#include <QDateTime>

namespace quil {

QUIL_EXCEPTION(EServerEquipamentoDAOExcpetion, Exception);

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
