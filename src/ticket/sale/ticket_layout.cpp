/*
 * Turns the tickets of a sale into printable pages. buildImpressao copies each TicketRow into an
 * Impressao, trims its descriptions, adds the value and weekday labels and the sale's totals, and
 * numbers them from 1. ticketReport gives each ticket its own group and page. The header holds the
 * organiser header, web address, barcode and text block, all shifted to centre in the printable
 * width, and a dotted tear line closes each page. printTickets stores a logo file, lays out the
 * report and prints it, reporting each ticket once its group is printed.
 */
#include "ticket/sale/ticket_layout.h"

#include "base/report/format.h"
#include "base/report/layout.h"
#include "platform/printers.h"
#include "ticket/sale/organizer_header.h"

#include <QHash>
#include <QLocale>

#include <algorithm>
#include <cmath>

namespace quil {

namespace {

report::Font bold(double pointSize)
{
    return {.pointSize = pointSize, .bold = true};
}

report::Paragraph centred(std::vector<report::Run> runs)
{
    return {std::move(runs), report::Align::Center};
}

constexpr double TextWidth = 46.831;
constexpr double TextLeft = 0.794;
// The text column plus both side insets must equal TicketContentWidthMm within 1e-9.
static_assert(TicketContentWidthMm - (TextWidth + 2 * TextLeft) < 1e-9
              && (TextWidth + 2 * TextLeft) - TicketContentWidthMm < 1e-9);

// The description prints at 19 pt, smaller only as far as its longest word needs to stay whole.
report::Font descriptionFont(const QString &description)
{
    report::Font font = bold(19);
    double widest = 0;
    for (const QString &word : description.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        widest = std::max(widest, report::textWidth(font, word));
    // Width is taken to scale with point size. Example: a 60 mm widest word at 19 pt gives
    // floor(19 × 46.831 / 60) = 14 pt; the result never drops below 10 pt.
    if (widest > TextWidth)
        font.pointSize = std::max(10.0, std::floor(font.pointSize * TextWidth / widest));
    return font;
}

// Description, value, weekday, the sale's amounts, date and time, sale id.
report::RichText ticketText(const Impressao &ticket)
{
    using report::formatAmount;
    const QString amounts = QStringLiteral("R$:(TO) %1 -(PG) %2 =(TRC) %3")
                                .arg(formatAmount(ticket.VL_TOTAL), formatAmount(ticket.VL_PAGO),
                                     formatAmount(ticket.VL_TROCO));
    return report::RichText{
        QRectF(TextLeft, 42.596, TextWidth, 0),
        {
            centred({{ticket.FVE_DESCRICAO_IMPRESSAO, descriptionFont(ticket.FVE_DESCRICAO_IMPRESSAO)}}),
            centred({{ticket.VENDA_VALOR_DESCRICAO, bold(15)}}),
            centred({{ticket.DATA_HORA_DESC, bold(12)}}),
            centred({{QString(), bold(12)}}),
            centred({{amounts, bold(8)}}),
            centred({{QString(), bold(10)}}),
            centred({{report::formatDateTime(ticket.FVE_DTHR), bold(10)}}),
            centred({{QStringLiteral("ID:"), bold(10)}, {QStringLiteral(" "), bold(8)},
                     {QString::number(ticket.FVE_ID), bold(10)}}),
        }};
}

} // namespace

std::vector<Impressao> buildImpressao(std::span<const TicketRow> rows, const SaleAmounts &amounts)
{
    std::vector<Impressao> tickets;
    tickets.reserve(rows.size());
    for (const TicketRow &row : rows) {
        Impressao ticket;
        // The TicketRow part is copied whole first; the lines that follow then trim or add fields.
        static_cast<TicketRow &>(ticket) = row;
        ticket.FIC_DESCRICAO = row.FIC_DESCRICAO.left(DescricaoLength);
        ticket.FVE_DESCRICAO_IMPRESSAO = row.FVE_DESCRICAO_IMPRESSAO.left(DescricaoLength);
        // A zero or negative value leaves the value line empty.
        if (row.FVE_VALOR > Currency())
            ticket.VENDA_VALOR_DESCRICAO = QStringLiteral("R$ ") + report::formatAmount(row.FVE_VALOR);
        ticket.DATA_HORA_DESC = report::weekdayName(row.FVE_DTHR.date());
        ticket.VL_TOTAL = amounts.VL_TOTAL;
        ticket.VL_TROCO = amounts.VL_TROCO;
        ticket.VL_PAGO = amounts.VL_PAGO;
        // ID is the ticket's 1-based position in this run.
        ticket.ID = qint64(tickets.size()) + 1;
        tickets.push_back(std::move(ticket));
    }
    return tickets;
}

QString TicketMarginsProblem(const QMarginsF &marginsMm)
{
    const struct {
        const char *name;
        const char *key;
        double value;
    } margins[] = {{"de topo", "MargemTopo", marginsMm.top()},
                   {"da base", "MargemBase", marginsMm.bottom()},
                   {"esquerda", "MargemEsquerda", marginsMm.left()},
                   {"direita", "MargemDireita", marginsMm.right()}};
    // Millimetres as the operator writes them: a decimal comma.
    const auto mm = [](double value) { return QLocale(QLocale::Portuguese, QLocale::Brazil).toString(value, 'g', 6); };
    // Only the first problem found is returned, checked in the order top, bottom, left, right,
    // then width, then height.
    for (const auto &m : margins) {
        if (m.value < 0) {
            return QStringLiteral("A margem %1 (Ticket.%2=%3) não pode ser negativa.")
                .arg(QLatin1String(m.name), QLatin1String(m.key), mm(m.value));
        }
    }
    const double width = TicketPaperWidthMm - marginsMm.left() - marginsMm.right();
    if (width < TicketContentWidthMm) {
        return QStringLiteral("As margens esquerda e direita (%1 mm e %2 mm) deixam %3 mm do papel de %4 mm; "
                              "a ficha precisa de %5 mm.")
            .arg(mm(marginsMm.left()), mm(marginsMm.right()), mm(std::max(0.0, width)), mm(TicketPaperWidthMm),
                 mm(TicketContentWidthMm));
    }
    // Top plus bottom must be strictly less than the paper height.
    if (marginsMm.top() + marginsMm.bottom() >= TicketPaperHeightMm) {
        return QStringLiteral("As margens de topo e da base (%1 mm e %2 mm) não deixam espaço na página de %3 mm "
                              "da ficha.")
            .arg(mm(marginsMm.top()), mm(marginsMm.bottom()), mm(TicketPaperHeightMm));
    }
    // An empty string means the margins are acceptable.
    return {};
}

report::Report ticketReport(std::span<const Impressao> tickets, const QMarginsF &marginsMm)
{
    report::Report report;
    report.name = QStringLiteral("QuilTicket-Ficha");
    report.page = {QSizeF(TicketPaperWidthMm, TicketPaperHeightMm), marginsMm, true};
    // The text column in the middle of the printable width, everything else of the header with it.
    const double shift =
        std::max(0.0, (TicketPaperWidthMm - marginsMm.left() - marginsMm.right() - TextWidth) / 2 - TextLeft);
    report.newPagePerGroup = true;

    // The tear line closes every page: when a longer ticket of the run makes all pages
    // longer, the spare paper stays inside the tickets instead of between them.
    report.pageFooter = [](report::PageInfo) {
        return report::Band{4.763, {report::Line{{0, 2.644}, {60.854, 2.644}, 2, Qt::DotLine}}};
    };

    QHash<QByteArray, QImage> logos; // tickets of one event share its logo
    for (const Impressao &ticket : tickets) {
        // Logos are cached by their raw bytes, so each distinct logo is decoded once per report;
        // insert returns the iterator to the new entry.
        auto logo = logos.constFind(ticket.ORG_LOGO_CABECALHO);
        if (logo == logos.cend())
            logo = logos.insert(ticket.ORG_LOGO_CABECALHO, organizerLogo(ticket.ORG_LOGO_CABECALHO));

        report::Group group;
        group.header.elements = organizerHeader(*logo, ticket.ORG_CABECALHO, QRectF(2.646, 0, 45, 20),
                                                QRectF(2.646, 1.588, 44.979, 16.933));
        group.header.elements.push_back(report::Text{QRectF(TextLeft, 19.844, TextWidth, 3.704), webAddress(),
                                                     bold(8), report::Align::Center});
        group.header.elements.push_back(
            report::Barcode{QRectF(TextLeft, 24.871, TextWidth, 14.817), ticket.FVE_EAN, 0.275, bold(8)});
        group.header.elements.push_back(ticketText(ticket));
        // Each element is visited; only alternatives with a box member are moved by the shift,
        // chosen at compile time.
        for (report::Element &element : group.header.elements)
            std::visit([shift](auto &e) {
                if constexpr (requires { e.box; })
                    e.box.translate(shift, 0);
            }, element);
        report.groups.push_back(std::move(group));
    }
    return report;
}

int printTickets(const QString &printer, std::span<const Impressao> tickets, const QMarginsF &marginsMm,
                  const std::function<void(const Impressao &)> &onTicketPrinted)
{
    // The scan runs backwards, so the last ticket with a decodable logo is the one written. At
    // most one file is written, and none when no ticket has a valid logo.
    for (auto ticket = tickets.rbegin(); ticket != tickets.rend(); ++ticket) {
        if (!organizerLogo(ticket->ORG_LOGO_CABECALHO).isNull()) {
            writeLogoOrganizador(ticket->ORG_LOGO_CABECALHO);
            break;
        }
    }
    // Group indexes map directly to tickets, because ticketReport adds one group per ticket in the
    // same order.
    return Printers::print(printer, report::layout(ticketReport(tickets, marginsMm)), [&](std::size_t group) {
        if (onTicketPrinted)
            onTicketPrinted(tickets[group]);
    });
}

} // namespace quil
