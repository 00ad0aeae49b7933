// Laying out and rendering one ficha ticket, against the printer it feeds: a 200 mm/s thermal
// printer takes about 0.3 s for a 60 mm ticket (0.45 s for the usual 90 mm one), and against
// the same page painted straight with QPainter at fixed places (a raw page), in alternated
// repetitions; the summary compares medians.
#include "median_report.h"

#include "base/report/barcode.h"
#include "base/report/layout.h"
#include "base/report/render.h"
#include "ticket/sale/ticket_layout.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QLocale>
#include <QPainter>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>

namespace {

constexpr double PrinterMmPerSecond = 200;
constexpr double ThermalDpi = 203;

std::vector<quil::Impressao> oneTicket()
{
    quil::TicketRow row;
    row.FVE_ID = 456;
    row.FVE_FIC_ID = 12;
    row.FIC_DESCRICAO = QStringLiteral("REFRIGERANTE LATA 350ML");
    row.FVE_DESCRICAO_IMPRESSAO = row.FIC_DESCRICAO;
    row.EVE_NOME = QStringLiteral("Festa do Peão");
    row.ORG_CABECALHO = QStringLiteral("FESTA DO PEÃO");
    row.FVE_VALOR = quil::Currency::fromCents(650);
    row.FVE_VALOR_ORIGINAL = row.FVE_VALOR;
    row.FVE_DTHR = QDateTime(QDate(2019, 12, 31), QTime(9, 23, 59));
    row.FVE_EAN = QStringLiteral("1234561577784239");
    return quil::buildImpressao({{row}}, {quil::Currency::fromCents(650), quil::Currency::fromCents(1000),
                                          quil::Currency::fromCents(350)});
}

// The printer's time for one ticket, to compare with the time per iteration.
void printerCounters(benchmark::State &state, const quil::report::Page &page)
{
    state.counters["ticket_mm"] = page.sizeMm.height();
    state.counters["printer_ms"] = page.sizeMm.height() / PrinterMmPerSecond * 1000;
    state.counters["tickets_per_s"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}

const QMarginsF Margins(5, 1, 6, 1);

void TicketLayout(benchmark::State &state)
{
    const auto tickets = oneTicket();
    for (auto _ : state)
        benchmark::DoNotOptimize(quil::report::layout(quil::ticketReport(tickets, Margins)));
}

// Lays the ticket out and produces its page with output, as a print run does.
template<class Output>
void ticketPage(benchmark::State &state, Output output)
{
    const auto tickets = oneTicket();
    quil::report::Document document;
    for (auto _ : state) {
        document = quil::report::layout(quil::ticketReport(tickets, Margins));
        benchmark::DoNotOptimize(output(document));
    }
    printerCounters(state, document.pages.front());
}

void TicketRenderImage203dpi(benchmark::State &state)
{
    ticketPage(state, [](const quil::report::Document &document) {
        return quil::report::renderImage(document.pages.front(), ThermalDpi);
    });
}

// The ticket's page painted straight with QPainter: the header text, the web address, the
// bars and digits of its barcode, the eight text lines and the tear line at places known in
// advance, each text in its font, centred on its line; what any program must do for it.
void TicketRawPage203dpi(benchmark::State &state)
{
    const quil::Impressao ticket = oneTicket().front();
    const double dots = ThermalDpi / 25.4;
    const int dotsPerMeter = int(std::lround(ThermalDpi / 0.0254));
    const auto font = [](double points) {
        QFont f(QStringLiteral("Liberation Mono"));
        f.setPointSizeF(points);
        f.setBold(true);
        return f;
    };
    struct Line {
        QString text;
        QFont font;
        double topMm;
        double heightMm;
    };
    const double left = Margins.left() + 0.794;
    const double width = 46.831;
    for (auto _ : state) {
        QImage image(int(std::ceil(68 * dots)), int(std::ceil(98 * dots)), QImage::Format_RGB32);
        image.setDotsPerMeterX(dotsPerMeter);
        image.setDotsPerMeterY(dotsPerMeter);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setPen(Qt::black);
        const Line lines[] = {
            {ticket.ORG_CABECALHO, font(18), 2.6, 8},
            {QStringLiteral("www.quil.com.br"), font(8), 20.8, 3.7},
            {ticket.FVE_DESCRICAO_IMPRESSAO, font(19), 43.6, 8},
            {ticket.VENDA_VALOR_DESCRICAO, font(15), 51.6, 6.3},
            {ticket.DATA_HORA_DESC, font(12), 57.9, 5},
            {QStringLiteral("R$:(TO) 6,50 -(PG) 10,00 =(TRC) 3,50"), font(8), 67.9, 3.4},
            {ticket.FVE_DTHR.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")), font(10), 75.5, 4.2},
            {QStringLiteral("ID: ") + QString::number(ticket.FVE_ID), font(10), 79.7, 4.2},
        };
        for (const Line &line : lines) {
            painter.setFont(line.font);
            painter.drawText(QRectF(left * dots, line.topMm * dots, width * dots, line.heightMm * dots),
                             Qt::AlignHCenter | Qt::AlignTop, line.text);
        }
        const quil::report::Code128 code = quil::report::Code128::encode(ticket.FVE_EAN);
        const int module = 2; // 0.25 mm at 203 dpi
        int x = int(std::lround((left + width / 2) * dots - code.modules * module / 2.0));
        const int top = int(25.9 * dots);
        const int height = int(10.5 * dots);
        bool bar = true;
        for (std::uint8_t run : code.runs) {
            if (bar)
                painter.fillRect(QRect(x, top, run * module, height), Qt::black);
            x += run * module;
            bar = !bar;
        }
        painter.setFont(font(8));
        painter.drawText(QRectF(left * dots, 36.6 * dots, width * dots, 3.4 * dots), Qt::AlignHCenter, code.data);
        painter.setPen(QPen(Qt::black, 2 / 72.0 * ThermalDpi, Qt::DotLine));
        painter.drawLine(QPointF(Margins.left() * dots, 93 * dots), QPointF((Margins.left() + 60.854) * dots, 93 * dots));
        painter.end();
        benchmark::DoNotOptimize(image);
    }
}

// What a print run does on our side before CUPS: the page as PDF on the printer's dot grid.
void TicketPrintPdf203dpi(benchmark::State &state)
{
    ticketPage(state, [](const quil::report::Document &document) {
        QByteArray pdf;
        QBuffer buffer(&pdf);
        buffer.open(QIODevice::WriteOnly);
        quil::report::writePdf(document, buffer, int(ThermalDpi));
        return pdf;
    });
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv); // fonts need the platform
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    benchmark::RegisterBenchmark("TicketLayout", TicketLayout)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("TicketRenderImage203dpi", TicketRenderImage203dpi)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("TicketRawPage203dpi", TicketRawPage203dpi)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("TicketPrintPdf203dpi", TicketPrintPdf203dpi)->Unit(benchmark::kMillisecond);
    quil::bench::MedianReporter reporter;
    quil::bench::runAlternated(argc, argv, 9, reporter);
    std::fputs("\n", stdout); // after the console reporter's last colour code
    const double ours = reporter.median("TicketRenderImage203dpi");
    const double raw = reporter.median("TicketRawPage203dpi");
    if (ours > 0 && raw > 0)
        std::printf("Ticket laid out and rendered at 203 dpi: %.3f ms, raw page %.3f ms, ratio %.2f\n", ours, raw,
                    ours / raw);
    return 0;
}
