#pragma once

#include <QByteArray>
#include <QString>

namespace quil {

class SqlConnection;

// The demonstration catalogue, the same in a demo terminal's store and in its server
// database, so that a terminal sells the same fichas before and after it synchronises in
// either mode: two events starting today, the first with an organiser whose logo heads the
// tickets, the second with a header text; fichas with prices, one with two vias and one
// free (sold in web mode and by courtesy terminals).
namespace demo {

// The demo terminal's equipment, known to the server database and the demo back end.
inline constexpr const char *EquipamentoApiKey = "DEMO0000000000000000000000000001";
inline constexpr int EquipamentoId = 1;
inline constexpr const char *EquipamentoNome = "Terminal de Demonstração";

// The organiser's logo: a small PNG drawn here, so the demo carries no picture of its own.
QByteArray LogoPng();

// Fills a terminal store (base tables, upgraded) in one transaction: the catalogue and the
// equipment row.
void FillTerminalCatalogue(SqlConnection &terminal);

// Fills a server database whose schema the terminal's upgrade has completed (the logo
// column, FICHA_VIA), in the caller's transaction: the catalogue without the equipment.
void FillServerCatalogue(SqlConnection &server);

} // namespace demo
} // namespace quil
