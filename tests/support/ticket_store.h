#pragma once

#include "base/sql_connection.h"
#include "support/temp_terminal.h"

#include <QDateTime>
#include <QString>
#include <optional>
#include <gtest/gtest.h>

namespace quil::test {

// A terminal folder with an installed database (base tables as the installation tool
// creates them), opened and upgraded through TicketConnection(); closed again after the
// test. The add* helpers seed rows with plain SQL, so a test states only what it needs.
class TicketStoreTest : public ::testing::Test {
protected:
    TicketStoreTest();
    ~TicketStoreTest() override;

    SqlConnection &db();
    void exec(const QString &sql, const SqlParams &params = {});
    qint64 count(const QString &table, const QString &where = QStringLiteral("1 = 1"), const SqlParams &params = {});

    void addCategoria(qint64 id, const QString &descricao = QStringLiteral("Show"));
    void addOrganizador(qint64 id, const QString &nome = QStringLiteral("Organizadora"),
                        const std::optional<QString> &cabecalho = std::nullopt);
    void addEvento(qint64 id, const QString &nome = QStringLiteral("Festa"), qint64 orgId = 0,
                   const QString &situacao = QStringLiteral("Aberto"), const QString &excluido = QStringLiteral("N"),
                   qint64 catId = 0);
    void addFicha(qint64 id, qint64 eventoId, int numero, const QString &descricao, const QString &valor,
                  int excluido = 0);
    // The catalogue the sale, report and fault tests sell from: event 3 "Festa do Peão" of
    // organiser 1 (with that header text when given), with the first `fichas` of Cerveja
    // (id 10, nº 1, 7,50), Água (11, nº 2, 4,00), Cortesia (12, nº 3, free) and Combo (13,
    // nº 4, 20,00).
    void addFestaDoPeao(int fichas = 4, const std::optional<QString> &cabecalho = std::nullopt);
    void addVia(qint64 id, qint64 fichaId, qint64 numero, const std::optional<QString> &descricao,
                const std::optional<QString> &valor);
    void addEquipamento(qint64 id, const QString &apiKey = QStringLiteral("0123456789abcdef0123456789abcdef"),
                        int cortesia = 0, const QString &situacao = QStringLiteral("Disponível"));
    // A cash register; closed when `fechamento` is valid.
    void addCaixa(qint64 id, qint64 eqpId, qint64 eveId, const QDateTime &fechamento = {}, int online = 0);
    void addVenda(qint64 id, qint64 fichaId, qint64 caixaId, const QString &valor, const QDateTime &dthr,
                  int impressa = 0, int online = 0, qint64 eqpId = 1);
    // An item of a register: the float (tipo 1, "Abertura") or a withdrawal (-1, "Retirada").
    void addCaixaItem(qint64 id, qint64 caixaId, int tipo, const QString &valor, const QDateTime &dataHora, int online = 0);

    TempTerminal terminal;
};

} // namespace quil::test
