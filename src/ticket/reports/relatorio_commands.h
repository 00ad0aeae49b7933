#pragma once

#include "ticket/reports/relatorio_ctr.h"

// The main window's menu commands that print cash documents. Each creates its report
// controller for the call; output is where the documents go (the printer and the A4
// preview unless a test says otherwise).
namespace quil::RelatorioCommands {

// "Retirada de Caixa": the amount on the keypad is recorded as a withdrawal of the open
// register and its receipt printed. A receipt that fails to print leaves the withdrawal
// recorded, and the operator is told.
void RetiradaDeCaixa(const RelatorioPrintOutput &output = {});

// "Reimpressão de Último Fechamento": asks, then wants the reprint password.
void ReimpressaoDeUltimoFechamento(const RelatorioPrintOutput &output = {});

// "Relatório de Vendas": only with the register open, after asking.
void RelatorioDeVendas(const RelatorioPrintOutput &output = {});

} // namespace quil::RelatorioCommands
