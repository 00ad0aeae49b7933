/*
 * Builds the two layouts of a cash-movement receipt: a thermal slip for the 68 mm roll and an A4
 * page. Each one has a title or page header, one group with a single detail band showing movement,
 * history and amount, and a signature line. The slip prints the copy label it is given, so each
 * copy needs its own call.
 */
#include "ticket/reports/comprovante_caixa_layout.h"

#include "base/report/format.h"
#include "ticket/reports/report_style.h"
#include "ticket/sale/organizer_header.h"

namespace quil {

using report::Align;
using report::Text;
using namespace reportstyle;

report::Report comprovanteCaixaReport(const ComprovanteCaixaRow &row, const QString &via, const QDateTime &printedAt,
                                      const QMarginsF &marginsMm)
{
    report::Report report;
    report.name = QStringLiteral("Comprovante");
    report.page = {QSizeF(68, 105), marginsMm, true};

    const auto line = [](double top, const QString &text, double pointSize, Align align = Align::Center) {
        return Text{QRectF(0, top, ThermalWidth, 4.5), text, thermal(pointSize), align, true, true};
    };
    // The rows in the 42 mm title start 1, 5.5, 10.5 and 15 mm down; the 45 by 20 mm logo at 20.5
    // ends at 40.5, inside the band.
    report.title = {42,
                    {
                        line(1, webAddress(), 8),
                        line(5.5, QStringLiteral("Comprovante de Caixa"), 10),
                        line(10.5, report::formatDateTime(printedAt), 9),
                        line(15, row.EVE_NOME, 9),
                        report::Shape{QRectF(6, 20.5, 45, 20), defaultLogo()},
                    }};

    report::Group group;
    // The amount box starts at 26.5, 0.8 mm above its label at 27.3, and is 5.5 mm tall for the
    // 12-point figure, right-aligned between 20 and 57 mm.
    group.details.push_back(report::Band{
        33,
        {
            line(1, via, 10),
            Text{QRectF(0, 7, ThermalWidth, 4), QStringLiteral("Movimentação:"), thermal(9)},
            line(11.3, row.MOVIMENTACAO, 11, Align::Left),
            Text{QRectF(0, 17.5, ThermalWidth, 4), QStringLiteral("Histórico:"), thermal(9)},
            line(21.5, row.HISTORICO, 9, Align::Left),
            Text{QRectF(0, 27.3, 20, 4.5), QStringLiteral("R$ Valor:"), thermal(9)},
            Text{QRectF(20, 26.5, 37, 5.5), report::formatAmount(row.VALOR), thermal(12), Align::Right},
        }});
    report.groups.push_back(std::move(group));

    // The signature line sits 15 mm down and stops 5 mm short of each edge; its caption starts
    // just below it, at 15.8.
    report.summary = {21,
                      {
                          report::Line{{5, 15}, {ThermalWidth - 5, 15}},
                          line(15.8, QStringLiteral("Assinatura"), 9),
                      }};
    return report;
}

report::Report comprovanteCaixaA4Report(const ComprovanteCaixaRow &row, const QDateTime &printedAt)
{
    const QString title = QStringLiteral("Comprovante de Caixa");
    report::Report report;
    report.name = title;
    report.page = a4Page();

    // Copied into a local so that the stored header lambda does not depend on `row` outliving this
    // call.
    const QString eventName = row.EVE_NOME;
    report.pageHeader = [title, eventName, printedAt](report::PageInfo info) {
        return report::Band{52,
                            {
                                Text{QRectF(0, 1, 100, 4), report::formatDateTime(printedAt), a4(8)},
                                Text{QRectF(A4Width - 100, 1, 100, 4), QStringLiteral("Página: %1").arg(info.number),
                                     a4(8), Align::Right},
                                Text{QRectF(0, 6, A4Width, 9), title, a4(18, true), Align::Center},
                                report::Shape{QRectF((A4Width - 45) / 2, 16, 45, 20), defaultLogo()},
                                Text{QRectF(0, 37, A4Width, 4), webAddress(), a4(8, true), Align::Center},
                                Text{QRectF(0, 42, A4Width, 7), eventName, a4(16, true), Align::Center, true, true},
                                report::Line{{0, 51}, {A4Width, 51}},
                            }};
    };
    report.pageFooter = [title](report::PageInfo info) {
        return report::Band{6.5,
                            {
                                report::Line{{0, 1}, {A4Width, 1}},
                                Text{QRectF(0, 2, 100, 4), title, a4(8)},
                                Text{QRectF(A4Width - 100, 2, 100, 4), pageOf(info), a4(8), Align::Right},
                            }};
    };

    // Labels take a 48 mm column starting at 20 mm; values start at 70 mm and end 20 mm before the
    // right edge (70 + A4Width - 90).
    const auto label = [](double top, const QString &text) {
        return Text{QRectF(20, top, 48, 6), text, a4(12)};
    };
    const auto value = [](double top, const QString &text, double pointSize) {
        return Text{QRectF(70, top, A4Width - 90, 7), text, a4(pointSize, true), Align::Left, true, true};
    };
    report::Group group;
    // The amount starts at 33.5, 1.5 mm above its label at 35, to suit the larger 16-point figure;
    // the 100 mm signature line is centred on A4Width / 2.
    group.details.push_back(report::Band{
        70,
        {
            Text{QRectF(0, 6, A4Width, 7), QStringLiteral("COMPROVANTE DE LANÇAMENTO DE CAIXA"), a4(14, true),
                 Align::Center},
            label(18, QStringLiteral("Movimentação:")),
            value(18, row.MOVIMENTACAO, 12),
            label(26, QStringLiteral("Histórico:")),
            value(26, row.HISTORICO, 12),
            label(35, QStringLiteral("R$ Valor:")),
            value(33.5, report::formatAmount(row.VALOR), 16),
            report::Line{{A4Width / 2 - 50, 62}, {A4Width / 2 + 50, 62}},
            Text{QRectF(0, 63, A4Width, 5), QStringLiteral("Assinatura"), a4(10), Align::Center},
        }});
    report.groups.push_back(std::move(group));
    return report;
}

} // namespace quil
