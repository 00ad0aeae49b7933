#pragma once

#include "base/currency.h"
#include "base/report/report.h"

#include <QByteArray>
#include <QDateTime>
#include <QMarginsF>
#include <QString>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace quil {

// One row of the print queries (FindVendasNaoImpressas, FindVendasByIds), in their column
// order: one ticket. A sale of a ficha with vias yields one row per via.
struct TicketRow {
    qint64 FVE_ID = 0;
    qint64 FVE_FIC_ID = 0;
    qint64 FIC_NUMERO = 0;
    QString FIC_DESCRICAO;
    QString EVE_NOME;
    QString EVE_LOCAL;
    QString EVE_CIDADE;
    QString EVE_UF;
    QString ORG_NOME;
    QString ORG_CABECALHO;
    QByteArray ORG_LOGO_CABECALHO; // the event's logo; empty when null
    Currency FVE_VALOR_ORIGINAL; // the sale's own value
    QDateTime FVE_DTHR;
    QString FVE_EAN;
    Currency FVE_VALOR; // the ticket's value: its via's when that is 0 or more
    QString FVE_DESCRICAO_IMPRESSAO;
    std::optional<qint64> FIV_NUMERO; // none for a ficha without vias
    QString FIV_DESCRICAO;
};

// The amounts of the sale being finished, printed on each of its tickets; zero on reprints.
struct SaleAmounts {
    Currency VL_TOTAL;
    Currency VL_PAGO;
    Currency VL_TROCO;
};

// A row of the Impressao table: a ticket as it prints, its descriptions cut to
// DescricaoLength characters.
struct Impressao : TicketRow {
    qint64 ID = 0; // position in the print run, from 1
    QString VENDA_VALOR_DESCRICAO; // "R$ 1.234,50"; empty for a value of 0 or less
    QString DATA_HORA_DESC; // the sale's weekday, long name
    Currency VL_TOTAL;
    Currency VL_TROCO;
    Currency VL_PAGO;
};

inline constexpr qsizetype DescricaoLength = 35;

std::vector<Impressao> buildImpressao(std::span<const TicketRow> rows, const SaleAmounts &amounts);

// The ticket's paper, and the width its content needs: the text column with its sides.
inline constexpr double TicketPaperWidthMm = 68;
inline constexpr double TicketPaperHeightMm = 60;
inline constexpr double TicketContentWidthMm = 48.419;

// What is wrong with these print margins (millimetres) for the ticket, in Portuguese: a
// negative margin, sides that leave less than the content's width, top and bottom that
// fill the page. Empty when the ticket fits.
QString TicketMarginsProblem(const QMarginsF &marginsMm);

// The ticket report "QuilTicket-Ficha": 68 mm roll paper, one ticket per page, at least 60 mm
// long, with a tear line under each. Each ticket carries the header of its own event.
// Margins in millimetres, from the settings; the content is centred between them.
report::Report ticketReport(std::span<const Impressao> tickets, const QMarginsF &marginsMm);

// Prints the tickets on the named printer as one job and returns its id. First
// "LogoOrganizador.png" gets the run's last organiser logo, when a ticket has one.
// onTicketPrinted runs for each ticket, in order, once the printer took the job; the errors
// are those of writeLogoOrganizador and Printers::print.
int printTickets(const QString &printer, std::span<const Impressao> tickets, const QMarginsF &marginsMm,
                  const std::function<void(const Impressao &)> &onTicketPrinted);

} // namespace quil
