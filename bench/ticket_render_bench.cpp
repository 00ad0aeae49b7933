// Laying out and rendering one ficha ticket, against the printer it feeds: a 200 mm/s thermal
// printer takes about 0.3 s for a 60 mm ticket (0.45 s for the usual 90 mm one).
#include "base/report/layout.h"
#include "base/report/render.h"
#include "ticket/sale/ticket_layout.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QLocale>
#include <benchmark/benchmark.h>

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
BENCHMARK(TicketLayout)->Unit(benchmark::kMillisecond);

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
BENCHMARK(TicketRenderImage203dpi)->Unit(benchmark::kMillisecond);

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
BENCHMARK(TicketPrintPdf203dpi)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv); // fonts need the platform
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
