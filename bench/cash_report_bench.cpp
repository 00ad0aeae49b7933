// The cash documents on our side of the printer: the closing report of a busy register
// (40 fichas) laid out and produced as a thermal print job and as A4, and our logo alone.
#include "compare.h"

#include "base/report/layout.h"
#include "base/report/render.h"
#include "ticket/reports/fechamento_layout.h"
#include "ticket/sale/organizer_header.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QLocale>
#include <benchmark/benchmark.h>

namespace {

// Used twice: truncated to int as the PDF resolution of the thermal job, and as the resolution of
// the logo image.
constexpr double ThermalDpi = 203;
// Used only to turn the report's height into printer_ms; a report 300 mm high gives 300 / 200 *
// 1000 = 1500 ms.
constexpr double PrinterMmPerSecond = 200;
// Margins go only to the thermal report; the A4 report is built without them.
const QMarginsF Margins(5, 1, 6, 1);

// Forty rows that differ only in their number and name, with the same count and amount on each, so
// the report's length comes from the row count alone.
std::vector<quil::RelFechamentoRow> rows()
{
    std::vector<quil::RelFechamentoRow> out;
    for (int i = 1; i <= 40; ++i)
        out.push_back({i, QStringLiteral("FICHA %1").arg(i), {}, 37, quil::Currency::fromCents(27750), {}});
    return out;
}

// The labels come already formatted, so the runs time layout and PDF writing and no number or date
// formatting.
quil::Fechamento labels()
{
    quil::Fechamento f;
    f.LblDtHrInicial = QStringLiteral("14/03/2026 18:00:00");
    f.LblDtHrFinal = QStringLiteral("15/03/2026 02:10:00");
    f.LblAbertura = QStringLiteral("+ 100,00");
    f.LblVendas = QStringLiteral("+ 11.100,00");
    f.LblRetirada = QStringLiteral("- 80,00");
    f.LblTotal = QStringLiteral("= 11.120,00");
    return f;
}

// The PDF goes into an in-memory buffer, so no file writing is timed.
QByteArray pdfOf(const quil::report::Document &document, int dpi)
{
    QByteArray pdf;
    QBuffer buffer(&pdf);
    buffer.open(QIODevice::WriteOnly);
    quil::report::writePdf(document, buffer, dpi);
    return pdf;
}

void FechamentoThermalPdf(benchmark::State &state)
{
    const auto r = rows();
    const auto f = labels();
    quil::report::Document document;
    QByteArray pdf;
    for (auto _ : state) {
        // Layout sits inside the loop, so each iteration times both layout and PDF writing; the
        // document is kept outside the loop so the counters can read the last one.
        document = quil::report::layout(quil::fechamentoReport(r, f, Margins));
        pdf = pdfOf(document, int(ThermalDpi));
        benchmark::DoNotOptimize(pdf);
    }
    // The thermal report is one page whose height grows with the rows; that height gives both the
    // paper length and the printing time.
    state.counters["report_mm"] = document.pages.front().sizeMm.height();
    state.counters["printer_ms"] = document.pages.front().sizeMm.height() / PrinterMmPerSecond * 1000;
    state.counters["pdf_kb"] = pdf.size() / 1024.0;
}
BENCHMARK(FechamentoThermalPdf)->Unit(benchmark::kMillisecond);

void FechamentoA4Pdf(benchmark::State &state)
{
    const auto r = rows();
    const auto f = labels();
    QByteArray pdf;
    for (auto _ : state) {
        // The A4 job is written at 600 dpi rather than the thermal resolution.
        pdf = pdfOf(quil::report::layout(quil::fechamentoA4Report(r, f)), 600);
        benchmark::DoNotOptimize(pdf);
    }
    state.counters["pdf_kb"] = pdf.size() / 1024.0;
}
BENCHMARK(FechamentoA4Pdf)->Unit(benchmark::kMillisecond);

void DefaultLogo203dpi(benchmark::State &state)
{
    quil::report::Report r;
    r.page = {QSizeF(45, 20), QMarginsF()};
    // The logo fills the whole 45 x 20 page; layout happens once before the loop, so only
    // rendering to an image is timed.
    r.title = quil::report::Band{20, {quil::report::Shape{QRectF(0, 0, 45, 20), quil::defaultLogo()}}};
    const quil::report::Document document = quil::report::layout(r);
    for (auto _ : state)
        benchmark::DoNotOptimize(quil::report::renderImage(document.pages.front(), ThermalDpi));
    state.counters["path_elements"] = quil::defaultLogo().elementCount();
}
BENCHMARK(DefaultLogo203dpi)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Offscreen unless the caller chose a platform, so the program runs without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv); // fonts need the platform
    // A fixed default locale keeps any locale-dependent layout the same on every machine.
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    // There are no comparisons and others is true, so each benchmark here runs once and no ratio
    // lines are printed.
    return quil::bench::runBenchmarks(argc, argv, {}, true);
}
