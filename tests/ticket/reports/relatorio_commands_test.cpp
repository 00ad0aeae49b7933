/*
 * Tests the cash-register commands an operator runs from the reports menu: withdrawal, the sales
 * report and the reprint of the last closing. A final part tests the print preview view. The
 * fixture seeds a known register and replaces the print and preview outputs with lambdas that
 * collect documents. A recording appender records warnings and answers questions, and onNextModal
 * drives the keypad and password dialogs. A handler must be set before the command opens its
 * dialog. closeRegister changes the stored state and selects the event again, so the commands see
 * a closed register.
 */
#include "ticket/reports/relatorio_commands.h"
#include "ticket/reports/relatorio_preview.h"

#include "base/notice.h"
#include "platform/printers.h"
#include "report_artifacts.h"
#include "shell/ticket_config.h"
#include "support/recording_appender.h"
#include "support/ticket_store.h"
#include "support/modal_driver.h"
#include "ticket/sale/senha_view.h"
#include "ticket/sale/valor_view.h"
#include "ticket/store/evento.h"

#include <QMainWindow>
#include <QLabel>
#include <QLineEdit>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gmock/gmock.h>

namespace quil {
namespace {

using ::testing::HasSubstr;

// A real mouse click, so the button emits clicked as it would for the operator.
void tap(QPushButton *button)
{
    QTest::mouseClick(button, Qt::LeftButton);
}

QString senhaDeHoje()
{
    // The day's password is day × month × year as a decimal number, e.g. day 5 and month 3 give 15
    // × the year; the product is formed in 64 bits from the first factor on.
    const QDate d = QDate::currentDate();
    return QString::number(qint64(d.day()) * d.month() * d.year());
}

// Event 3 with one ficha; equipment 1 with register 1 of the event, open with 100,00 and
// two sales of 7,50. The operator's answers come from `messages`.
class RelatorioCommandsTest : public test::TicketStoreTest {
protected:
    RelatorioCommandsTest()
    {
        // Clears the ticket configuration so the properties written next apply to this test; the
        // destructor clears it again for the next one.
        ResetTicketConfig();
        // QuilPDF is the printer name the stopped-printer message below refers to.
        terminal.write(QStringLiteral("QuilTicket.properties"), "Ticket.Printer=QuilPDF\r\nTicket.Conexao=Server\r\n");
        addFestaDoPeao(1);
        addEquipamento(1, QStringLiteral("0123456789abcdef0123456789abcdef"), 0, QStringLiteral("Aberto"));
        addCaixa(1, 1, 3);
        // The opening float of 100 for register 1 (tipo 1); with the two sales of 7,50 below, the
        // register holds 115,00.
        exec(QStringLiteral("INSERT INTO EQUIPAMENTO_CAIXA_ITEM (ECI_ID, ECI_DATAHORA, ECI_EQC_ID, ECI_TIPO, ECI_VALOR,"
                            " ECI_DESCRICAO) VALUES (1, ?, 1, 1, 100, 'Abertura')"),
             {QDateTime::currentDateTime()});
        addVenda(1, 10, 1, QStringLiteral("7.50"), QDateTime::currentDateTime());
        addVenda(2, 10, 1, QStringLiteral("7.50"), QDateTime::currentDateTime());
        // Makes event 3 current; the commands find the open register through it.
        TicketEventoSelect(3);

        // Stands in for the thermal printer: with printerStopped set it throws the message a
        // stopped printer gives, otherwise it keeps the document.
        output.print = [this](const QString &, const report::Document &document) {
            if (printerStopped)
                throw Exception(QStringLiteral("ATENÇÃO! A impressora \"QuilPDF\" está parada."));
            printed.push_back(document);
        };
        // Previews land in the same list, so a test checks one list whichever layout the settings
        // pick.
        output.preview = [this](const report::Document &document) { printed.push_back(document); };
    }
    ~RelatorioCommandsTest() override { ResetTicketConfig(); }

    void closeRegister()
    {
        // Both fields a closing sets: the equipment situation and the register's closing time.
        exec(QStringLiteral("UPDATE EQUIPAMENTO SET EQP_CAIXA_SITUACAO = 'Fechado'"));
        exec(QStringLiteral("UPDATE EQUIPAMENTO_CAIXA SET EQC_DTHR_FECHAMENTO = ?"), {QDateTime::currentDateTime()});
        CloseTicketConnection(); // the equipment instance reads the state again
        // Selecting event 3 again makes the commands start from the closed state.
        TicketEventoSelect(3);
    }

    qint64 retiradas()
    {
        // Counts only register 1's withdrawals with the description the command writes, so the
        // seeded float is never counted.
        return count(QStringLiteral("EQUIPAMENTO_CAIXA_ITEM"),
                     QStringLiteral("ECI_TIPO = -1 AND ECI_EQC_ID = 1 AND ECI_DESCRICAO = 'Retirada'"));
    }

    // The keypad of the next withdrawal: keys tapped, then "Confirmar"; or "Cancelar".
    void keypad(const QString &keys, bool confirm = true)
    {
        // The handler runs inside the dialog's modal loop; without it the command would wait there
        // and the test would never return. The caption keeps title and main label joined by '|'
        // for one comparison.
        test::onNextModal<TTicketValorView>([this, keys, confirm](TTicketValorView &view) {
            keypadCaption = view.windowTitle() + QLatin1Char('|') + view.LabelPrincipal()->text();
            // Each character is a digit key, e.g. "80" taps 8 then 0, which the command takes as
            // 80,00.
            for (QChar k : keys)
                tap(view.Keypad()->digitButton(k.digitValue()));
            tap(confirm ? view.BtnConfirmar() : view.BtnCancelar());
        });
    }

    test::RecordingAppender messages;
    RelatorioPrintOutput output;
    bool printerStopped = false;
    std::vector<report::Document> printed;
    QString keypadCaption;
};

TEST_F(RelatorioCommandsTest, AWithdrawalIsRecordedAndItsReceiptPrintedTwice)
{
    // A shown main window, so the confirmation notice has a screen to attach to; the test checks
    // it is the parent.
    QMainWindow screen;
    screen.resize(1024, 768);
    screen.show();
    keypad(QStringLiteral("80"));
    RelatorioCommands::RetiradaDeCaixa(output);
    ASSERT_NE(TNotice::current(), nullptr) << "the screen confirms the withdrawal";
    EXPECT_EQ(TNotice::current()->text(), QStringLiteral("Retirada de R$ 80,00 registrada"));
    EXPECT_EQ(TNotice::current()->parentWidget(), &screen);

    EXPECT_EQ(keypadCaption, QStringLiteral("Retirada de Caixa|RETIRADA DE CAIXA"));
    EXPECT_EQ(count(QStringLiteral("EQUIPAMENTO_CAIXA_ITEM"), QStringLiteral("ECI_TIPO = -1 AND ECI_VALOR = 80")), 1);
    // Two receipts, first and second copy; only the first is searched for "1ª VIA".
    ASSERT_EQ(printed.size(), 2u);
    const std::string text = printed[0].pages.at(0).text().toStdString();
    for (const char *part : {"Festa do Peão", "DÉBITO", "RETIRADA DO CAIXA", "80,00", "1ª VIA"})
        EXPECT_THAT(text, HasSubstr(part));
    // A successful withdrawal leaves no message in the appender.
    EXPECT_TRUE(messages.messages().isEmpty());
}

TEST_F(RelatorioCommandsTest, AWithdrawalWhoseReceiptFailsIsStillRecordedAndTheOperatorTold)
{
    // The print lambda now throws on the first receipt, after the withdrawal row is written.
    printerStopped = true;
    keypad(QStringLiteral("80"));
    RelatorioCommands::RetiradaDeCaixa(output);

    // The row stays despite the failed print; one warning joins the amount with the printer's own
    // message, and no notice is shown.
    EXPECT_EQ(retiradas(), 1);
    ASSERT_EQ(messages.messages().size(), 1);
    EXPECT_EQ(messages.messages()[0].Severity, svWarn);
    EXPECT_EQ(messages.messages()[0].Text,
              QStringLiteral("ATENÇÃO! A retirada de R$ 80,00 foi registrada, mas o comprovante não foi impresso: "
                             "ATENÇÃO! A impressora \"QuilPDF\" está parada."));
    EXPECT_EQ(TNotice::current(), nullptr);
}

TEST_F(RelatorioCommandsTest, ACancelledKeypadRecordsNothing)
{
    // No keys, then Cancelar: the keypad closes without a value, nothing is written and the
    // operator gets one message.
    keypad({}, false);
    RelatorioCommands::RetiradaDeCaixa(output);
    EXPECT_EQ(retiradas(), 0);
    EXPECT_TRUE(printed.empty());
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("Você deve informar um valor de retirada de caixa.")});
}

// With the register closed, the commands that need it open warn and ask nothing; no
// dialog opens (one would hold the test in its modal loop).
TEST_F(RelatorioCommandsTest, CommandsThatNeedAnOpenRegisterRefuseAClosedOne)
{
    // Each case pairs a command with the warning it must give; the appender is cleared per case so
    // each expects exactly one message.
    closeRegister();
    struct Case {
        void (*command)(const RelatorioPrintOutput &);
        const char *message;
    };
    for (const Case &c : {Case{RelatorioCommands::RetiradaDeCaixa, "O caixa deve estar ABERTO para que seja possível uma retirada."},
                          Case{RelatorioCommands::RelatorioDeVendas,
                               "ATENÇÃO! O caixa deve estar ABERTO para poder imprimir o relatório!"}}) {
        messages.clear();
        c.command(output);
        ASSERT_EQ(messages.messages().size(), 1);
        EXPECT_EQ(messages.messages()[0].Text, QString::fromUtf8(c.message));
        EXPECT_EQ(messages.messages()[0].Severity, svWarn);
        EXPECT_TRUE(messages.questions().isEmpty());
    }
    EXPECT_EQ(retiradas(), 0);
    EXPECT_TRUE(printed.empty());
}

// The questions default to No, and No prints nothing: no password is asked either.
TEST_F(RelatorioCommandsTest, ReportsAskFirstWithNoAsTheDefault)
{
    struct Case {
        void (*command)(const RelatorioPrintOutput &);
        const char *question;
    };
    for (const Case &c : {Case{RelatorioCommands::ReimpressaoDeUltimoFechamento,
                               "ATENÇÃO! Tem certeza que deseja reimprimir o último fechamento?"},
                          Case{RelatorioCommands::RelatorioDeVendas,
                               "ATENÇÃO! Tem certeza que deseja imprimir o relatório das vendas atuais?"}}) {
        messages.clear();
        c.command(output); // the recording appender answers No
        // Exactly one question per command, with No as its default button.
        ASSERT_EQ(messages.questions().size(), 1);
        EXPECT_EQ(messages.questions()[0].Text, QString::fromUtf8(c.question));
        EXPECT_EQ(messages.questions()[0].DefaultFocus, reNo);
    }
    EXPECT_TRUE(printed.empty());
}

TEST_F(RelatorioCommandsTest, TheSalesReportPrintsOnYes)
{
    // Yes to the single question: the sales report then prints one document while the register
    // stays open.
    messages.answerNext(reYes);
    RelatorioCommands::RelatorioDeVendas(output);
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_THAT(printed[0].pages.at(0).text().toStdString(), HasSubstr("Relatório de Vendas Atuais"));
}

TEST_F(RelatorioCommandsTest, TheLastClosingIsReprintedOnlyWithThePasswordOfTheDay)
{
    closeRegister();
    // Wrong password first, then the right one, on the same fixture; the wrong pass prints
    // nothing, so the one document checked at the end comes from the right pass.
    for (bool rightPassword : {false, true}) {
        messages.clear();
        // Yes to "reimprimir o último fechamento?", so the password dialog opens.
        messages.answerNext(reYes);
        // The appender is captured by reference because the lambda runs later, inside the dialog's
        // modal loop.
        test::onNextModal<TTicketSenhaView>([&messages = messages, rightPassword](TTicketSenhaView &view) {
            if (rightPassword) {
                view.EdtSenha()->setText(senhaDeHoje());
                tap(view.BtnConfirmar());
            } else {
                // An added '0' makes a different number, so this is never the day's password.
                view.EdtSenha()->setText(senhaDeHoje() + QLatin1Char('0'));
                tap(view.BtnConfirmar()); // refused; the dialog stays
                messages.answerNext(reYes); // "Tem certeza que deseja cancelar?"
                tap(view.BtnCancelar());
            }
        });
        RelatorioCommands::ReimpressaoDeUltimoFechamento(output);
        EXPECT_EQ(printed.size(), rightPassword ? 1u : 0u) << rightPassword;
        if (!rightPassword) {
            EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("A senha informada é inválida!")});
        }
    }
    EXPECT_THAT(printed.at(0).pages.at(0).text().toStdString(), HasSubstr("Relatório de Fechamento"));
}

report::Document a4Fechamento()
{
    // One row, Cerveja with 2 units for 15,00; the calculation labels are set by hand so the PDF
    // text can be searched for them.
    std::vector<RelFechamentoRow> rows{{1, QStringLiteral("Cerveja"), {}, 2, Currency::fromCents(1500), {}}};
    Fechamento f;
    f.LblCalculo2 = QStringLiteral("(100,00 + 15,00 - 0,00)");
    f.LblSituacaoCaixa2 = QStringLiteral("= 115,00");
    f.printedAt = QDateTime::currentDateTime();
    return report::layout(fechamentoA4Report(rows, f));
}

TEST(RelatorioPreview, ShowsTheDocumentsPages)
{
    // The view needs no fixture database: the document is laid out beforehand.
    TRelatorioPreviewView view(a4Fechamento());
    view.resize(900, 1000);
    view.show();
    auto *preview = view.findChild<QPrintPreviewWidget *>();
    ASSERT_NE(preview, nullptr);
    // Forces the preview to render, so pageCount reflects the document before it is checked.
    preview->updatePreview();
    EXPECT_EQ(preview->pageCount(), 1);
    EXPECT_EQ(view.windowTitle(), QStringLiteral("Relatório Fechamento de Caixa"));
    view.grab().save(test::reportArtifact(QStringLiteral("preview-a4.png")));
}

// A print from the preview goes through the printer checks of every print; to a file it
// writes the same document.
TEST(RelatorioPreview, PrintingChecksThePrinterAndTellsTheOperator)
{
    // A plain TEST has no fixture, so it makes its own terminal folder and appender.
    test::TempTerminal terminal;
    test::RecordingAppender messages;
    TRelatorioPreviewView view(a4Fechamento());

    // Printing to a PDF file in the terminal folder passes the printer checks and raises no
    // message.
    QPrinter file;
    file.setOutputFormat(QPrinter::PdfFormat);
    file.setOutputFileName(terminal.file(QStringLiteral("fechamento.pdf")));
    view.paint(&file);
    EXPECT_TRUE(messages.messages().isEmpty());
    // Whitespace is collapsed because text extracted from a PDF breaks lines and spaces
    // unpredictably.
    EXPECT_THAT(test::pdfText(file.outputFileName()).simplified().toStdString(),
                HasSubstr("(100,00 + 15,00 - 0,00)"));

    // Skips unless the print system has the stopped queue.
    if (!Printers::isInstalled(QStringLiteral("QuilPDFStopped")))
        GTEST_SKIP() << "CUPS has no queue \"QuilPDFStopped\": scripts/cups-setup prepares it where CUPS can run";
    QPrinter stopped;
    stopped.setPrinterName(QStringLiteral("QuilPDFStopped"));
    ASSERT_EQ(stopped.printerName(), QStringLiteral("QuilPDFStopped"));
    // Printing to a stopped queue reports one error-severity message to the operator instead of
    // throwing out of paint.
    view.paint(&stopped);
    ASSERT_EQ(messages.messages().size(), 1);
    EXPECT_EQ(messages.messages()[0].Text, QStringLiteral("ATENÇÃO! A impressora \"QuilPDFStopped\" está parada."));
    EXPECT_EQ(messages.messages()[0].Severity, svError);
}

} // namespace
} // namespace quil
