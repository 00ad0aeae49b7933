#pragma once

#include <QString>

namespace quil {

class TTicketPrincipalView;

// Opens the terminal store before anything else runs. A store that cannot be opened (no
// file, wrong key, damaged file) is an error box that says what to do; false then, and the
// terminal must not start.
bool OpenTicketStoreAtStart();

// Wires the sale windows into the main window: the event selection as the last step of
// its first show, the commands "Consulta Movimentação do Caixa" and "Reimpressão de
// Vendas", and the question before it closes.
void InstallSaleWindows(TTicketPrincipalView &principal);

// The menu commands.
void ConsultaMovimentacaoCaixa();
void ReimpressaoDeVendas();

// What the main window asks before it closes: a sale under way in its sale window or an
// open cash register would be left behind; empty when nothing is.
QString PerguntaAoFechar(const TTicketPrincipalView &principal);

} // namespace quil
