// Laying out and producing one ficha ticket, against the printer it feeds: a 200 mm/s thermal
// printer takes about 0.3 s for a 60 mm ticket (0.45 s for the usual 90 mm one), and against
// the same page painted straight with QPainter at fixed places (a raw page): the PDF a print
// run sends to the printer, and the image the tests and previews look at. The comparisons run
// as alternated pairs, the PDFs and the images in turn (compare.h):
//
//   Ticket PDF: A ms, raw B ms, ratio C
//   Ticket image: A ms, raw B ms, ratio C
#include "compare.h"

#include "base/report/layout.h"
#include "base/report/render.h"
#include "ticket/sale/ticket_layout.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QLocale>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <benchmark/benchmark.h>
#include <zint.h>

#include <cmath>
#include <cstdlib>
#include <memory>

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

// The ticket's page painted straight with QPainter and no code of ours: the header text, the
// web address, the bars and digits of its barcode (from the barcode library), the eight text
// lines and the tear line, at places and with texts known in advance, each text in its font,
// centred on its line; what any program must do for it.
const double RawDots = ThermalDpi / 25.4;
const QSizeF RawPageMm(68, 98);

QFont rawFont(double points)
{
    QFont f(QStringLiteral("Liberation Mono"));
    f.setPointSizeF(points);
    f.setBold(true);
    return f;
}

void paintRawTicket(QPainter &painter)
{
    struct Line {
        const char *text;
        double points;
        double topMm;
        double heightMm;
    };
    static const Line lines[] = {
        {"FESTA DO PEÃO", 18, 2.6, 8},
        {"www.quil.com.br", 8, 20.8, 3.7},
        {"REFRIGERANTE LATA 350ML", 19, 43.6, 8},
        {"R$ 6,50", 15, 51.6, 6.3},
        {"terça-feira", 12, 57.9, 5},
        {"R$:(TO) 6,50 -(PG) 10,00 =(TRC) 3,50", 8, 67.9, 3.4},
        {"31/12/2019 09:23:59", 10, 75.5, 4.2},
        {"ID: 456", 10, 79.7, 4.2},
    };
    const char ean[] = "1234561577784239";
    const double dots = RawDots;
    const double left = 5 + 0.794;
    const double width = 46.831;
    painter.setPen(Qt::black);
    for (const Line &line : lines) {
        painter.setFont(rawFont(line.points));
        painter.drawText(QRectF(left * dots, line.topMm * dots, width * dots, line.heightMm * dots),
                         Qt::AlignHCenter | Qt::AlignTop, QString::fromUtf8(line.text));
    }
    std::unique_ptr<zint_symbol, void (*)(zint_symbol *)> symbol(ZBarcode_Create(), ZBarcode_Delete);
    symbol->symbology = BARCODE_CODE128;
    if (ZBarcode_Encode(symbol.get(), reinterpret_cast<const unsigned char *>(ean), int(sizeof ean - 1)) >= ZINT_ERROR)
        std::abort();
    const int module = 2; // 0.25 mm at 203 dpi
    const int x0 = int(std::lround((left + width / 2) * dots - symbol->width * module / 2.0));
    const int top = int(25.9 * dots);
    const int height = int(10.5 * dots);
    const auto set = [&](int column) { return (symbol->encoded_data[0][column >> 3] >> (column & 7)) & 1; };
    for (int column = 0; column < symbol->width;) {
        int end = column;
        while (end < symbol->width && set(end) == set(column))
            ++end;
        if (set(column))
            painter.fillRect(QRect(x0 + column * module, top, (end - column) * module, height), Qt::black);
        column = end;
    }
    painter.setFont(rawFont(8));
    painter.drawText(QRectF(left * dots, 36.6 * dots, width * dots, 3.4 * dots), Qt::AlignHCenter,
                     QString::fromLatin1(ean));
    painter.setPen(QPen(Qt::black, 2 / 72.0 * ThermalDpi, Qt::DotLine));
    painter.drawLine(QPointF(5 * dots, 93 * dots), QPointF((5 + 60.854) * dots, 93 * dots));
}

void TicketRawPage203dpi(benchmark::State &state)
{
    const int dotsPerMeter = int(std::lround(ThermalDpi / 0.0254));
    for (auto _ : state) {
        QImage image(int(std::ceil(RawPageMm.width() * RawDots)), int(std::ceil(RawPageMm.height() * RawDots)),
                     QImage::Format_RGB32);
        image.setDotsPerMeterX(dotsPerMeter);
        image.setDotsPerMeterY(dotsPerMeter);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
        paintRawTicket(painter);
        painter.end();
        benchmark::DoNotOptimize(image);
    }
}

// The same page as a PDF on the printer's dot grid, straight through QPdfWriter.
void TicketRawPdf203dpi(benchmark::State &state)
{
    for (auto _ : state) {
        QByteArray pdf;
        QBuffer buffer(&pdf);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setResolution(int(ThermalDpi));
        writer.setTitle(QStringLiteral("Ficha"));
        writer.setPageLayout(QPageLayout(QPageSize(RawPageMm, QPageSize::Millimeter, QString(), QPageSize::ExactMatch),
                                         QPageLayout::Portrait, QMarginsF(), QPageLayout::Millimeter));
        QPainter painter(&writer);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
        paintRawTicket(painter);
        painter.end();
        benchmark::DoNotOptimize(pdf);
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
    benchmark::RegisterBenchmark("TicketPrintPdf203dpi", TicketPrintPdf203dpi)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("TicketRawPdf203dpi", TicketRawPdf203dpi)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("TicketRenderImage203dpi", TicketRenderImage203dpi)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("TicketRawPage203dpi", TicketRawPage203dpi)->Unit(benchmark::kMillisecond);
    return quil::bench::runBenchmarks(
        argc, argv,
        {{"Ticket PDF", "TicketPrintPdf203dpi", "TicketRawPdf203dpi", "raw", 3},
         {"Ticket image", "TicketRenderImage203dpi", "TicketRawPage203dpi", "raw", 3}},
        true);
}
