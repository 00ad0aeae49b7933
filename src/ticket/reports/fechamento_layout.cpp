/*
 * Builds the cash-closing report in two layouts, a thermal slip and an A4 page, from the item rows
 * and a Fechamento that carries the organizer's logo or header text and the labels to print. Each
 * row becomes one detail band with number, description, quantity and amount, and totalsOf sums the
 * quantities and amounts for the summary. The header height depends on whether a picture or text
 * is shown, and everything below it is placed from that height. The cash-situation lines are the
 * Fechamento labels as given; nothing in them is computed here.
 */
#include "ticket/reports/fechamento_layout.h"

#include "base/report/format.h"
#include "ticket/reports/report_style.h"
#include "ticket/sale/organizer_header.h"

namespace quil {

namespace {

using report::Align;
using report::Text;
using namespace reportstyle;

struct Totals {
    int qtde = 0;
    Currency valor;
};

Totals totalsOf(std::span<const RelFechamentoRow> rows)
{
    Totals totals;
    // An empty span leaves both totals at their defaults.
    for (const RelFechamentoRow &row : rows) {
        totals.qtde += row.FIC_QTDE;
        totals.valor += row.FIC_VALOR;
    }
    return totals;
}

// The header's height: a picture's 20 mm, or one line of header text, which grows when
// the text needs more.
double headerHeight(const Fechamento &fechamento)
{
    // A text-only header (no logo, non-empty cabecalho) gets 9 mm; a logo, or no logo and no text,
    // reserves 20 mm.
    return fechamento.logo.isNull() && !fechamento.cabecalho.isEmpty() ? 9 : 20;
}

} // namespace

report::Report fechamentoReport(std::span<const RelFechamentoRow> rows, const Fechamento &fechamento,
                                const QMarginsF &marginsMm)
{
    report::Report report;
    report.name = QStringLiteral("QuilTicket-Fechameto");
    report.page = {QSizeF(68, 120), marginsMm, true};

    const auto line = [](double top, const QString &text, double pointSize, Align align = Align::Center) {
        return Text{QRectF(0, top, ThermalWidth, 4.5), text, thermal(pointSize), align, true, true};
    };
    const double hh = headerHeight(fechamento);
    // For example, a text header gives hh = 9, so y = 15 and the title is 38 mm tall; the headings
    // sit at 32 and the rule at 36.8, inside the band.
    const double y = 6 + hh; // below the header
    report.title.heightMm = y + 23;
    report.title.elements = {line(1, webAddress(), 8)};
    // The picture box (45 by 20 mm) and the full-width text box of height hh both start 6 mm down,
    // matching the y above.
    for (report::Element &e : organizerHeader(fechamento.logo, fechamento.cabecalho, QRectF(6, 6, 45, 20),
                                              QRectF(0, 6, ThermalWidth, hh)))
        report.title.elements.push_back(std::move(e));
    report.title.elements.insert(report.title.elements.end(), {
        line(y + 1.5, fechamento.LblPrincipal, 10),
        Text{QRectF(0, y + 7, 10, 4), QStringLiteral("De :"), thermal(9)},
        Text{QRectF(10, y + 7, 47, 4), fechamento.LblDtHrInicial, thermal(9)},
        Text{QRectF(0, y + 11.5, 10, 4), QStringLiteral("Até:"), thermal(9)},
        Text{QRectF(10, y + 11.5, 47, 4), fechamento.LblDtHrFinal, thermal(9)},
        Text{QRectF(0, y + 17, 7, 4), QStringLiteral("Nº"), thermal(9)},
        Text{QRectF(7.5, y + 17, 27, 4), QStringLiteral("Descrição"), thermal(9)},
        Text{QRectF(34.5, y + 17, 7.5, 4), QStringLiteral("Qtd"), thermal(9), Align::Right},
        Text{QRectF(42.5, y + 17, 14.5, 4), QStringLiteral("Valor"), thermal(9), Align::Right},
        report::Line{{0, y + 21.8}, {ThermalWidth, y + 21.8}},
    });

    report::Group group;
    // One 4.5 mm band per row, in the same columns as the headings (0, 7.5, 34.5 and 42.5 mm); the
    // 9-point amount box starts 0.2 mm higher and is 0.5 mm taller.
    for (const RelFechamentoRow &row : rows) {
        group.details.push_back(report::Band{
            4.5,
            {
                Text{QRectF(0, 0.5, 7, 3.5), QString::number(row.FIC_NUMERO), thermal(8)},
                Text{QRectF(7.5, 0.5, 27, 3.5), row.FIC_DESCRICAO, thermal(8), Align::Left, true, true},
                Text{QRectF(34.5, 0.5, 7.5, 3.5), QString::number(row.FIC_QTDE), thermal(8), Align::Right},
                Text{QRectF(42.5, 0.3, 14.5, 4), report::formatAmount(row.FIC_VALOR), thermal(9), Align::Right},
            }});
    }
    report.groups.push_back(std::move(group));

    // The four labels are right-aligned 4.5 mm apart from 18 mm down, and the last one ends at 36,
    // inside the 37 mm summary.
    const Totals totals = totalsOf(rows);
    const auto amount = [](double top, const QString &text) {
        return Text{QRectF(0, top, ThermalWidth, 4.5), text, thermal(10), Align::Right};
    };
    report.summary = {37,
                      {
                          report::Line{{0, 1}, {ThermalWidth, 1}},
                          Text{QRectF(0, 2.5, 35, 4), QStringLiteral("Valor Total:"), thermal(9), Align::Right},
                          Text{QRectF(35.5, 2.5, 21.5, 4), report::formatAmount(totals.valor), thermal(9), Align::Right},
                          Text{QRectF(0, 7, 35, 4), QStringLiteral("Qtde. Total:"), thermal(9), Align::Right},
                          Text{QRectF(35.5, 7, 21.5, 4), QString::number(totals.qtde), thermal(9), Align::Right},
                          line(13, QStringLiteral("Situação (AB+VE-RE)"), 9),
                          amount(18, fechamento.LblAbertura),
                          amount(22.5, fechamento.LblVendas),
                          amount(27, fechamento.LblRetirada),
                          amount(31.5, fechamento.LblTotal),
                      }};
    return report;
}

report::Report fechamentoA4Report(std::span<const RelFechamentoRow> rows, const Fechamento &fechamento)
{
    const QString title = QStringLiteral("Relatório Fechamento de Caixa");
    report::Report report;
    report.name = title;
    report.page = a4Page();

    // The header band is rebuilt for each page from a copy of fechamento. With a logo, y = 18.5 +
    // 20 = 38.5, and the band and its frame are y + 8.5 = 47 mm tall.
    report.pageHeader = [title, fechamento](report::PageInfo info) {
        const double y = 18.5 + headerHeight(fechamento); // below the header
        report::Band band{y + 8.5,
                          {
                              report::Frame{QRectF(0, 0, A4Width, y + 8.5), 1, true},
                              Text{QRectF(140, 2, 55, 4), report::formatDateTime(fechamento.printedAt), a4(8),
                                   Align::Right},
                              Text{QRectF(140, 6, 55, 4), QStringLiteral("Página: %1").arg(info.number), a4(8),
                                   Align::Right},
                              Text{QRectF(35, 3, A4Width - 70, 9), title, a4(18, true), Align::Center},
                              Text{QRectF(2, 12.5, A4Width - 4, 5), fechamento.LblPeriodo, a4(10), Align::Center},
                          }};
        // The organizer box starts at 18.5, below the period line that ends at 17.5. Its height is
        // the one used for y, so the column headings at y + 2 fall below it.
        for (report::Element &e : organizerHeader(fechamento.logo, fechamento.cabecalho,
                                                  QRectF((A4Width - 45) / 2, 18.5, 45, 20),
                                                  QRectF(2, 18.5, A4Width - 4, headerHeight(fechamento))))
            band.elements.push_back(std::move(e));
        band.elements.insert(band.elements.end(), {
            Text{QRectF(2, y + 2, 20, 5), QStringLiteral("Número"), a4(10, true)},
            Text{QRectF(24, y + 2, 100, 5), QStringLiteral("Descrição"), a4(10, true)},
            Text{QRectF(126, y + 2, 30, 5), QStringLiteral("Quantidade"), a4(10, true), Align::Right},
            Text{QRectF(160, y + 2, 35, 5), QStringLiteral("R$ Valor"), a4(10, true), Align::Right},
        });
        return band;
    };
    report.pageFooter = [title](report::PageInfo info) {
        return report::Band{6.5,
                            {
                                report::Line{{0, 1}, {A4Width, 1}},
                                Text{QRectF(0, 2, 100, 4), title, a4(8)},
                                Text{QRectF(A4Width - 100, 2, 100, 4), pageOf(info), a4(8), Align::Right},
                            }};
    };

    // Detail columns reuse the heading boxes at 2, 24, 126 and 160 mm; each 5.5 mm band holds a
    // 4.5 mm text placed 0.8 mm down.
    report::Group group;
    for (const RelFechamentoRow &row : rows) {
        group.details.push_back(report::Band{
            5.5,
            {
                Text{QRectF(2, 0.8, 20, 4.5), QString::number(row.FIC_NUMERO), a4(10)},
                Text{QRectF(24, 0.8, 100, 4.5), row.FIC_DESCRICAO, a4(10), Align::Left, true, true},
                Text{QRectF(126, 0.8, 30, 4.5), QString::number(row.FIC_QTDE), a4(10), Align::Right},
                Text{QRectF(160, 0.8, 35, 4.5), report::formatAmount(row.FIC_VALOR), a4(10), Align::Right},
            }});
    }
    report.groups.push_back(std::move(group));

    const Totals totals = totalsOf(rows);
    // The 28 mm frame starts 2 mm down and so ends at the band's 30 mm bottom. The totals line up
    // under the Quantidade and R$ Valor columns, and the rule at 11 separates them from the cash
    // situation.
    report.summary = {30,
                      {
                          report::Frame{QRectF(0, 2, A4Width, 28), 1},
                          Text{QRectF(24, 4, 100, 5), QStringLiteral("Totais:"), a4(10, true), Align::Right},
                          Text{QRectF(126, 4, 30, 5), QString::number(totals.qtde), a4(10, true), Align::Right},
                          Text{QRectF(160, 4, 35, 5), report::formatAmount(totals.valor), a4(10, true), Align::Right},
                          report::Line{{2, 11}, {A4Width - 2, 11}, 0.5},
                          Text{QRectF(2, 13, 120, 5), QStringLiteral("Situação do Caixa (AB+VE-RE)"), a4(10, true)},
                          Text{QRectF(2, 20, 120, 6), fechamento.LblCalculo2, a4(11)},
                          Text{QRectF(125, 19.5, 70, 7), fechamento.LblSituacaoCaixa2, a4(14, true), Align::Right},
                      }};
    return report;
}

} // namespace quil
