/*
 * Sends real print jobs to CUPS queues and checks what comes out. twoTickets builds two tickets
 * for one sale, and printTickets prints them, calling back once per ticket it hands over. jobPdf
 * then waits for the cups-pdf output of the returned job number. The printed PDF's text and each
 * page's barcode are compared with the tickets. Every test is skipped when the queue is not
 * installed. A stopped, missing or blank printer must raise EPrinterException before any callback
 * runs.
 */
#include "platform/printers.h"
#include "support/printout.h"
#include "support/temp_terminal.h"
#include "ticket/sale/ticket_layout.h"
#include "ticket_samples.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quil {
namespace {

using ::testing::HasSubstr;

// Queues that scripts/cups-setup prepares where CUPS can run.
const QString Queue = QStringLiteral("QuilPDF");
const QString StoppedQueue = QStringLiteral("QuilPDFStopped");

// The second ticket differs from the first only in ID, EAN and printed description. The first one
// carries the organiser logo, which is expected to be written to the terminal folder.
std::vector<Impressao> twoTickets()
{
    TicketRow first = test::ticketRow();
    first.ORG_LOGO_CABECALHO = test::logoPng();
    TicketRow second = test::ticketRow();
    second.FVE_ID = 457;
    second.FVE_EAN = QStringLiteral("1234571551794830");
    second.FVE_DESCRICAO_IMPRESSAO = QStringLiteral("ÁGUA MINERAL");
    return buildImpressao({{first, second}}, SaleAmounts{});
}

// The PDF cups-pdf writes for a job, once it is complete.
QString jobPdf(int job, const QDateTime &since)
{
    // Polls every 100 ms for up to 60 s. It returns an empty string if no finished file appears in
    // time.
    const QDir dir(QStringLiteral(QUIL_CUPS_PDF_OUT));
    const QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired()) {
        for (const QFileInfo &file : dir.entryInfoList({QStringLiteral("*-job_%1.pdf").arg(job)}, QDir::Files)) {
            QFile pdf(file.filePath());
            // The one-second slack lets a file stamped within the start second still count.
            // Requiring a trailing %%EOF skips a PDF that cups-pdf is still writing.
            if (file.lastModified() >= since.addSecs(-1) && pdf.open(QIODevice::ReadOnly)
                && pdf.readAll().trimmed().endsWith("%%EOF"))
                return file.filePath();
        }
        QThread::msleep(100);
    }
    return {};
}

class RealPrint : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!Printers::isInstalled(Queue))
            GTEST_SKIP() << "CUPS has no queue \"QuilPDF\": scripts/cups-setup prepares it where CUPS can run";
    }
};

TEST_F(RealPrint, TicketsComeOutOfThePrinterAndAreReportedOnceItTookThem)
{
    test::TempTerminal terminal;
    const auto tickets = twoTickets();
    const QDateTime started = QDateTime::currentDateTime();
    std::vector<qint64> printed;
    // The queue is named in lower case, and the test still expects the job to print.
    const int job = printTickets(Queue.toLower(), tickets, test::DefaultMargins,
                                 [&](const Impressao &ticket) { printed.push_back(ticket.FVE_ID); });

    // The callback fires once per ticket, in the order they were given.
    EXPECT_EQ(printed, (std::vector<qint64>{456, 457}));
    EXPECT_EQ(terminal.read(QStringLiteral("LogoOrganizador.png")), test::logoPng());

    const QString pdf = jobPdf(job, started);
    ASSERT_FALSE(pdf.isEmpty()) << "cups-pdf wrote no file for job " << job;
    const std::string text = test::pdfText(pdf).toStdString();
    EXPECT_THAT(text, HasSubstr("CERVEJA"));
    EXPECT_THAT(text, HasSubstr("ÁGUA"));
    EXPECT_THAT(text, HasSubstr("ID: 457"));

    // Each ticket fills one page. Rendering each page at 203 dpi must yield exactly that ticket's
    // EAN as its only barcode.
    for (int page : {1, 2}) {
        const QString png = test::artifactPath(QStringLiteral("cups-ticket-%1.png").arg(page));
        test::pdfPageToPng(pdf, page, 203, png);
        EXPECT_EQ(test::scanBarcodes(png), QStringList{tickets[std::size_t(page - 1)].FVE_EAN});
    }
}

TEST_F(RealPrint, StoppedPrinterIsRefusedBeforeAnyTicketIsReported)
{
    // The stopped queue is optional, so its absence skips only this test.
    if (!Printers::isInstalled(StoppedQueue))
        GTEST_SKIP() << "CUPS has no queue \"QuilPDFStopped\"";
    test::TempTerminal terminal;
    int reported = 0;
    try {
        printTickets(StoppedQueue, twoTickets(), test::DefaultMargins, [&](const Impressao &) { ++reported; });
        FAIL() << "printed on a stopped printer";
    } catch (const EPrinterException &e) {
        EXPECT_EQ(e.message(), QStringLiteral("ATENÇÃO! A impressora \"QuilPDFStopped\" está parada."));
    }
    // Because the refusal comes before printing starts, no ticket is ever reported as taken.
    EXPECT_EQ(reported, 0);
}

struct MissingCase {
    const char *printer;
    const char *message;
};

// Labels each parameterised case by its printer name in gtest output.
void PrintTo(const MissingCase &c, std::ostream *os)
{
    *os << "\"" << c.printer << "\"";
}


class MissingPrinter : public ::testing::TestWithParam<MissingCase> {};

TEST_P(MissingPrinter, IsAClearErrorAndNoTicketIsReported)
{
    test::TempTerminal terminal;
    int reported = 0;
    try {
        printTickets(QString::fromUtf8(GetParam().printer), twoTickets(), test::DefaultMargins,
                     [&](const Impressao &) { ++reported; });
        FAIL() << "printed on a missing printer";
    } catch (const EPrinterException &e) {
        EXPECT_EQ(e.message(), QString::fromUtf8(GetParam().message));
    }
    EXPECT_EQ(reported, 0);
}

// A name that is not installed is reported by name. A name of only spaces counts as no printer
// configured.
INSTANTIATE_TEST_SUITE_P(
    Names, MissingPrinter,
    ::testing::Values(MissingCase{"Térmica do Caixa 2", "ATENÇÃO! A impressora \"Térmica do Caixa 2\" não está instalada."},
                      MissingCase{"  ", "ATENÇÃO! A impressora não foi configurada."}));

} // namespace
} // namespace quil
