/*
 * Builds and prints the sale receipt. buildComprovante folds the printed tickets of a run into one
 * row per ficha, keeping the rows sorted by FIC_ID through a binary-search insert. receiptReport
 * lays those rows out on roll paper as a title band, one detail band per row and a summary band
 * with the total. printComprovante stamps the report with the current time, lays it out and sends
 * it to the named printer.
 */
#include "ticket/sale/receipt_layout.h"

#include "base/report/format.h"
#include "base/report/layout.h"
#include "platform/printers.h"
#include "ticket/sale/organizer_header.h"

#include <algorithm>

namespace quil {

namespace {

using report::Align;
using report::Text;

report::Font bold(double pointSize)
{
    return {.pointSize = pointSize, .bold = true};
}

} // namespace

std::vector<ComprovanteRow> buildComprovante(std::span<const Impressao> tickets)
{
    std::vector<ComprovanteRow> rows;
    for (const Impressao &ticket : tickets) {
        // Only a ticket with no via number, or with via 1, is counted. A ficha printed as three
        // vias therefore adds one unit and one value per sale, not three.
        if (ticket.FIV_NUMERO && *ticket.FIV_NUMERO > 1)
            continue;
        // rows stays sorted by FIC_ID. lower_bound finds the first row whose id is not below the
        // ticket's, and a new id is inserted at that spot, so no final sort is needed.
        auto row = std::lower_bound(rows.begin(), rows.end(), ticket.FVE_FIC_ID,
                                    [](const ComprovanteRow &r, qint64 id) { return r.FIC_ID < id; });
        if (row == rows.end() || row->FIC_ID != ticket.FVE_FIC_ID) {
            row = rows.insert(row, ComprovanteRow());
            row->FIC_ID = ticket.FVE_FIC_ID;
        }
        // Number, description and event name are overwritten by each counted ticket of the ficha,
        // so the last one wins; quantity and value accumulate.
        row->FIC_NUMERO = ticket.FIC_NUMERO;
        row->FIC_DESCRICAO = ticket.FIC_DESCRICAO;
        row->EVE_NOME = ticket.EVE_NOME;
        row->FIC_QDTE += 1;
        row->FIC_VALOR += ticket.FVE_VALOR_ORIGINAL;
    }
    return rows;
}

report::Report receiptReport(std::span<const ComprovanteRow> rows, const QDateTime &printedAt,
                             const QMarginsF &marginsMm)
{
    report::Report report;
    report.name = QStringLiteral("QuilTicket-Comprovante");
    report.page = {QSizeF(68, 80), marginsMm, true};

    const auto centred = [](double top, const QString &text, double pointSize) {
        return Text{QRectF(0.529, top, 45.508, 4), text, bold(pointSize), Align::Center, true, true};
    };
    report.title = {28.575,
                    {
                        centred(2.936, webAddress(), 8),
                        centred(7.2, QStringLiteral("Comprovante de Venda"), 9),
                        centred(11.962, report::formatDateTime(printedAt), 9),
                        centred(16.566, rows.empty() ? QString() : rows.front().EVE_NOME, 9),
                        Text{QRectF(0.529, 21.9, 29.104, 4), QStringLiteral("Ficha"), bold(9)},
                        Text{QRectF(30.642, 21.9, 5.556, 4), QStringLiteral("Qtd"), bold(9), Align::Right},
                        Text{QRectF(37.837, 21.9, 15.875, 4), QStringLiteral("R$"), bold(9), Align::Right},
                        report::Line{{0.529, 26.392}, {57.15, 26.392}},
                    }};

    report::Group group;
    // The total adds up each row's FIC_VALOR, which already sums that ficha's units. For example,
    // rows of 10,00 and 5,00 print 15,00 in the summary.
    Currency total;
    for (const ComprovanteRow &row : rows) {
        total += row.FIC_VALOR;
        group.details.push_back(report::Band{
            5.027,
            {
                Text{QRectF(0.679, 0.5, 29.104, 3.5), row.FIC_DESCRICAO, bold(8), Align::Left, true, true},
                Text{QRectF(30.692, 0.5, 5.503, 3.5), QString::number(row.FIC_QDTE), bold(8), Align::Right},
                Text{QRectF(37.092, 0.3, 16.616, 4), report::formatAmount(row.FIC_VALOR), bold(9), Align::Right},
            }});
    }
    report.groups.push_back(std::move(group));

    report.summary = {7.144,
                      {
                          report::Line{{0, 0.848}, {57.15, 0.848}},
                          Text{QRectF(0.529, 2, 29.104, 4), QStringLiteral("R$ Valor Total:"), bold(9), Align::Right},
                          Text{QRectF(30.163, 2, 23.548, 4), report::formatAmount(total), bold(9), Align::Right},
                      }};
    return report;
}

void printComprovante(const QString &printer, std::span<const ComprovanteRow> rows, const QMarginsF &marginsMm)
{
    if (rows.empty())
        return;
    Printers::print(printer, report::layout(receiptReport(rows, QDateTime::currentDateTime(), marginsMm)));
}

} // namespace quil
