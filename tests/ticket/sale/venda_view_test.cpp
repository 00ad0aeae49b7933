/*
 * Drives the sale window the way an operator would, by clicking its buttons, grid cells and
 * keypad, and then checks its state, its widgets, the database rows it writes and what it prints.
 * The fixture writes the properties file and adds event 3 with its fichas. open() registers
 * equipment 1, selects the event, shows the main window with the sale window in its MDI area, and
 * swaps the ticket printer for a lambda that records tickets into printed. The helpers rowOf,
 * tapRow, qtde, tapKeys and toPayment all read the view that open() sets, so a test calls open()
 * first. Looped tests drop the window, clear the rows and close the connection before each new
 * open().
 */
#include "ticket/sale/venda_view.h"

#include "base/report/layout.h"
#include "shell/principal_view.h"
#include "shell/ticket_config.h"
#include "base/grid_view.h"
#include "base/notice.h"
#include "support/artifacts.h"
#include "support/screens.h"
#include "support/recording_appender.h"
#include "support/ticket_store.h"
#include "ticket/reports/relatorio_ctr.h"
#include "support/modal_driver.h"
#include "ticket/sale/senha_view.h"
#include "ticket/sale/valor_view.h"
#include "ticket/sale/venda_ctr.h"
#include "ticket/store/evento.h"
#include "ticket/store/ticket_database.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QLineEdit>
#include <QPainter>
#include <QMdiArea>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

namespace quil {
namespace {

using Col = TTicketVendaView::FichasColumn;

// Event 3 with Cerveja (nº 1, 7,50), Água (nº 2, 4,00), Cortesia (nº 3, free) and Combo
// (nº 4, 20,00); the sale window opens in the main window for equipment 1.
class VendaViewTest : public test::TicketStoreTest {
protected:
    // Writes the default settings before adding the event, so each test starts in server mode with
    // the QuilPDF printer unless it calls settings() again.
    VendaViewTest()
    {
        settings();
        addFestaDoPeao();
    }
    // Releases the main window before resetting the ticket config.
    ~VendaViewTest() override
    {
        principal.reset();
        ResetTicketConfig();
    }

    void settings(const QString &extra = {})
    {
        // Example: with extra "Ticket.Conexao=Web\r\n" the file reads Web, QuilPDF, Server in that
        // order, and the Web line is the one taken.
        ResetTicketConfig();
        // First matching line wins: the extra lines go before the defaults.
        terminal.write(QStringLiteral("QuilTicket.properties"),
                       (extra + QStringLiteral("Ticket.Printer=QuilPDF\r\nTicket.Conexao=Server\r\n")).toUtf8());
    }

    // The sale window of event 3 with equipment 1 (register 1 open when `situacao` is "Aberto").
    TTicketVendaView &open(int cortesia = 0, const QString &situacao = QStringLiteral("Aberto"))
    {
        // Tests pass cortesia 1 to get a terminal that lists the CORTESIA ficha and may finish a
        // sale without a value paid.
        addEquipamento(1, QStringLiteral("0123456789abcdef0123456789abcdef"), cortesia, situacao);
        // Only the "Aberto" state gets a register row. Any other situacao leaves none, so the
        // window starts with Abrir Caixa, as OpeningTheRegisterRecordsTheFloat needs.
        if (situacao == QStringLiteral("Aberto"))
            addCaixa(1, 1, 3);
        // The event is chosen before the main window exists, so the sale window opens on event 3.
        TicketEventoSelect(3);
        principal = std::make_unique<TTicketPrincipalView>();
        principal->resize(1024, 768);
        principal->show();
        // Marked synchronized so each test can see that a recorded sale, or an opened or closed
        // register, sets it back to false.
        principal->setSynchronized(true);
        // Later ShowVenda() calls without an argument return this same window (see
        // TheOneSaleWindowIsBroughtForward).
        view = TTicketVendaView::ShowVenda(*principal->mdiArea());
        TicketPrintOutput out;
        // The fake printer keeps every ticket in order and reports each one through onPrinted.
        // Here the rows end with FVE_IMPRESSA = 1, while the throwing printer of
        // AFailedPrintKeepsTheSaleAndReturnsToIdle never calls onPrinted and leaves them at 0.
        out.tickets = [this](const QString &, std::span<const Impressao> tickets, const QMarginsF &,
                             const std::function<void(const Impressao &)> &onPrinted) {
            for (const Impressao &t : tickets) {
                printed.push_back(t);
                onPrinted(t);
            }
            return 1;
        };
        // Receipts are accepted and dropped.
        out.receipt = [](const QString &, std::span<const ComprovanteRow>, const QMarginsF &) {};
        view->VendaCTR().setPrintOutput(out);
        // Lets pending layout and show events run before a test reads widget geometry or
        // visibility.
        QApplication::processEvents();
        return *view;
    }

    // Asserts the button can be pressed before clicking it, so a hidden or disabled button fails
    // with its object name instead of giving a click that does nothing. An ASSERT in a void helper
    // returns only from the helper, so the calling test keeps running.
    static void tap(QAbstractButton *button)
    {
        ASSERT_TRUE(button->isVisible()) << button->objectName().toStdString();
        ASSERT_TRUE(button->isEnabled()) << button->objectName().toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // Scans the description column in order. If no row matches it records a failure and returns
    // -1, which gives the caller an invalid index.
    int rowOf(const QString &descricao) const
    {
        QAbstractItemModel *m = view->GrdFichas()->model();
        for (int r = 0; r < m->rowCount(); ++r)
            if (m->index(r, Col::ColDescricao).data().toString() == descricao)
                return r;
        ADD_FAILURE() << "no row " << descricao.toStdString();
        return -1;
    }

    // Taps the plus (or minus) button of a ficha's row, as a finger on the grid would.
    void tapRow(const QString &descricao, int times, bool plus = true)
    {
        QTableView *grid = view->GrdFichas();
        // Grid columns come from TTicketVendaView::FichasColumn: the plus column for adding, the
        // minus column for removing.
        const QModelIndex index = grid->model()->index(rowOf(descricao), plus ? Col::ColAdicionar : Col::ColDiminuir);
        // Scrolling first keeps the cell inside the viewport. Otherwise visualRect of a row out of
        // view lies outside it and the click misses.
        grid->scrollTo(index);
        for (int i = 0; i < times; ++i)
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(index).center());
    }

    // Returns the quantity as displayed text, for example "3" rather than 3.
    QString qtde(const QString &descricao) const
    {
        return view->GrdFichas()->model()->index(rowOf(descricao), Col::ColQtde).data().toString();
    }

    // Digits press the matching digit button, ',' presses the comma, and any other character
    // presses clear. For example, in "40C" the C comes after 4 and 0.
    void tapKeys(const QString &keys)
    {
        for (QChar k : keys) {
            TKeypad *keypad = view->Keypad();
            tap(k.isDigit() ? keypad->digitButton(k.digitValue())
                            : k == QLatin1Char(',') ? keypad->commaButton() : keypad->clearButton());
        }
    }

    // Counts every sale row, whatever its equipment or printed flag. The sales here make one row
    // per unit, so 3 Cerveja and 5 Água give 8.
    qint64 vendas() { return count(QStringLiteral("FICHA_VENDA")); }

    // Iniciar, 3 Cerveja and 5 Água (42,50), Finalizar: the payment page.
    void toPayment()
    {
        // Total: 3 × 7,50 + 5 × 4,00 = 22,50 + 20,00 = 42,50.
        tap(view->BtnIniciar());
        tapRow(QStringLiteral("CERVEJA"), 3);
        tapRow(QStringLiteral("ÁGUA"), 5);
        tap(view->BtnFinalizar());
    }

    // Records the texts, severities and questions the window raises. answerNext sets the reply to
    // the next question.
    test::RecordingAppender messages;
    // Reset before each new open() in the looped tests, and again in the destructor.
    std::unique_ptr<TTicketPrincipalView> principal;
    // Set by open(); null until then.
    TTicketVendaView *view = nullptr;
    // Tickets handed to the fake printer, in print order; cleared by no test.
    std::vector<Impressao> printed;
};

// A full sale: idle, listing, payment with change, print, then back to idle with a passive notice,
// and a new sale that starts empty.
TEST_F(VendaViewTest, AWholeSaleWithChange)
{
    TTicketVendaView &v = open();
    EXPECT_EQ(v.windowTitle(), QStringLiteral("Realização de Venda"));
    EXPECT_EQ(v.state(), TTicketVendaView::State::Ocioso);
    EXPECT_FALSE(v.PcVenda()->isVisible());
    EXPECT_FALSE(v.BtnVoltar()->isEnabled());
    EXPECT_FALSE(v.BtnFinalizar()->isVisible());
    EXPECT_FALSE(v.BtnImprimir()->isVisible());
    EXPECT_TRUE(v.BtnFecharCaixa()->isVisible());
    EXPECT_FALSE(v.BtnAbrirCaixa()->isVisible());

    tap(v.BtnIniciar());
    EXPECT_EQ(v.state(), TTicketVendaView::State::Listagem);
    EXPECT_TRUE(v.PcVenda()->isVisible());
    EXPECT_EQ(v.PcVenda()->currentWidget(), v.TabListagem());
    EXPECT_FALSE(v.BtnIniciar()->isVisible());
    EXPECT_TRUE(v.BtnVoltar()->isEnabled());
    EXPECT_EQ(v.GrdFichas()->model()->rowCount(), 3) << "no free ficha in server mode on an ordinary terminal";
    // Rows are at least 80 pixels tall, sized for a finger.
    EXPECT_GE(v.GrdFichas()->rowHeight(0), 80);

    // Two taps, then a double-click event with its release. The double tap counts as one more
    // unit, making the 3 checked below.
    tapRow(QStringLiteral("CERVEJA"), 2);
    {
        // A quick second tap is a second unit, not a double click.
        QTableView *grid = v.GrdFichas();
        const QPoint at = grid->visualRect(grid->model()->index(rowOf(QStringLiteral("CERVEJA")), Col::ColAdicionar)).center();
        QMouseEvent doubleTap(QEvent::MouseButtonDblClick, at, grid->viewport()->mapToGlobal(at), Qt::LeftButton,
                              Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(grid->viewport(), &doubleTap);
        QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, at);
    }
    // Six Água minus one leaves 5. Minus on Combo at 0 keeps it at 0.
    tapRow(QStringLiteral("ÁGUA"), 6);
    tapRow(QStringLiteral("ÁGUA"), 1, false);
    tapRow(QStringLiteral("COMBO"), 1, false);
    EXPECT_EQ(qtde(QStringLiteral("CERVEJA")), QStringLiteral("3"));
    EXPECT_EQ(qtde(QStringLiteral("ÁGUA")), QStringLiteral("5"));
    EXPECT_EQ(qtde(QStringLiteral("COMBO")), QStringLiteral("0")) << "never below 0";
    const QAbstractItemModel *grid = v.GrdFichas()->model();
    const QModelIndex inSale = grid->index(rowOf(QStringLiteral("CERVEJA")), Col::ColQtde);
    const QModelIndex notInSale = grid->index(rowOf(QStringLiteral("COMBO")), Col::ColQtde);
    // Rows with a quantity are green with white bold text. Rows at 0 carry no background role at
    // all.
    EXPECT_EQ(inSale.data(Qt::BackgroundRole).value<QBrush>().color(), QColor(0, 128, 0));
    EXPECT_EQ(inSale.data(Qt::ForegroundRole).value<QBrush>().color(), QColor(Qt::white));
    EXPECT_TRUE(inSale.data(Qt::FontRole).value<QFont>().bold());
    EXPECT_FALSE(notInSale.data(Qt::BackgroundRole).isValid());
    EXPECT_EQ(v.EdtTotalGeral()->text(), QStringLiteral("R$ 42,50"));

    tap(v.BtnFinalizar());
    EXPECT_EQ(v.state(), TTicketVendaView::State::Pagamento);
    EXPECT_EQ(v.PcVenda()->currentWidget(), v.TabFinalizacao());
    // The payment grid lists only the two fichas with a quantity.
    EXPECT_EQ(v.GrdItens()->model()->rowCount(), 2);
    EXPECT_FALSE(v.BtnFinalizar()->isVisible());
    EXPECT_TRUE(v.BtnImprimir()->isEnabled());
    EXPECT_EQ(v.EdtValorTotal()->text(), QStringLiteral("R$ 42,50"));

    // Keys are whole reais. 5 against 42,50 gives −37,50. Then 9 makes 59,00. After Backspace the
    // change shows 0,00, and 50 leaves 50,00 − 42,50 = 7,50 change.
    tapKeys(QStringLiteral("5"));
    EXPECT_EQ(v.EdtValorTroco()->text(), QStringLiteral("-R$ 37,50")) << "recomputed after every key";
    // A physical keyboard types on the same keypad.
    QTest::keyClicks(&v, QStringLiteral("9"));
    EXPECT_EQ(v.EdtValorPago()->text(), QStringLiteral("R$ 59,00"));
    QTest::keyClick(&v, Qt::Key_Backspace);
    EXPECT_EQ(v.EdtValorTroco()->text(), QStringLiteral("R$ 0,00"));
    tapKeys(QStringLiteral("50"));
    EXPECT_EQ(v.EdtValorPago()->text(), QStringLiteral("R$ 50,00"));
    EXPECT_EQ(v.EdtValorTroco()->text(), QStringLiteral("R$ 7,50"));
    EXPECT_TRUE(principal->Synchronized());

    // Printing records 8 rows on equipment 1, all marked printed, and hands 8 tickets to the fake
    // printer, each carrying the paid 50 and the change 7,50 (750 cents). It also clears the
    // synchronized flag.
    tap(v.BtnImprimir());
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(v.state(), TTicketVendaView::State::Ocioso);
    EXPECT_FALSE(v.PcVenda()->isVisible());
    EXPECT_TRUE(v.isEnabled());
    EXPECT_TRUE(v.BtnIniciar()->isVisible() && v.BtnIniciar()->isEnabled());
    EXPECT_FALSE(v.BtnImprimir()->isVisible());
    EXPECT_FALSE(v.BtnVoltar()->isEnabled());
    EXPECT_EQ(vendas(), 8);
    EXPECT_EQ(count(QStringLiteral("FICHA_VENDA"), QStringLiteral("FVE_EQC_ID = 1 AND FVE_IMPRESSA = 1")), 8);
    ASSERT_EQ(printed.size(), 8u);
    EXPECT_EQ(printed.front().VL_PAGO, Currency::fromUnits(50));
    EXPECT_EQ(printed.front().VL_TROCO, Currency::fromCents(750));
    EXPECT_FALSE(principal->Synchronized());
    // The screen says it went through, without a box to close: the next tap goes to the window.
    ASSERT_NE(TNotice::current(), nullptr);
    EXPECT_EQ(TNotice::current()->text(), QStringLiteral("Venda registrada: 8 fichas impressas"));
    EXPECT_TRUE(TNotice::current()->isVisible());
    EXPECT_TRUE(TNotice::current()->testAttribute(Qt::WA_TransparentForMouseEvents));

    // Iniciar again clears the previous quantities and total.
    tap(v.BtnIniciar());
    EXPECT_EQ(qtde(QStringLiteral("CERVEJA")), QStringLiteral("0")) << "a new sale starts empty";
    EXPECT_EQ(v.EdtTotalGeral()->text(), QStringLiteral("R$ 0,00"));
}

// Names of the ticket's full length (35 characters) show whole on both grids of a 1024 x 768
// screen: similar fichas are told apart by their last words.
TEST_F(VendaViewTest, LongNamesShowWholeOnBothGrids)
{
    const QString longName = QStringLiteral("COMBO PASTEL DE CARNE E REFRI LATA");
    const QString similar = QStringLiteral("COMBO PASTEL DE CARNE E REFRI 600M");
    // Both names differ only in their last word, so cutting either one would make them look alike.
    ASSERT_LE(longName.size(), 35);
    addFicha(20, 3, 5, longName, QStringLiteral("12.00"));
    addFicha(21, 3, 6, similar, QStringLiteral("14.00"));
    TTicketVendaView &v = open();
    tap(v.BtnIniciar());
    tapRow(longName, 1);
    tapRow(similar, 1);
    // For one row, checks that column 0 uses the fit-text delegate. It then recomputes the
    // delegate's fitted font for the cell's text room and requires four things: the word-wrapped
    // text fits the height, each single word fits the width, the font stays at minimumPixels or
    // above, and the designed font would overflow, so the fitting really takes part.
    const auto expectWhole = [](QTableView *grid, const QString &text, int minimumPixels) {
        SCOPED_TRACE(grid->objectName().toStdString());
        ASSERT_NE(qobject_cast<TFitTextDelegate *>(grid->itemDelegateForColumn(0)), nullptr);
        int row = -1;
        // Keeps the last match. A missing name leaves -1 and fails the assert below.
        for (int r = 0; r < grid->model()->rowCount(); ++r)
            if (grid->model()->index(r, 0).data().toString() == text)
                row = r;
        ASSERT_GE(row, 0);
        const QModelIndex index = grid->model()->index(row, 0);
        const QRect room = TFitTextDelegate::textRect(grid->visualRect(index));
        const QFont font = TFitTextDelegate::fittedFont(index.data(Qt::FontRole).value<QFont>(), room, text);
        const QFontMetrics metrics(font);
        // A height of 100000 leaves the wrap unbounded, so only the width decides the line breaks.
        EXPECT_LE(metrics.boundingRect(QRect(0, 0, room.width(), 100000), Qt::TextWordWrap, text).height(), room.height());
        for (const QString &word : text.split(QLatin1Char(' ')))
            EXPECT_LE(metrics.horizontalAdvance(word), room.width()) << word.toStdString();
        EXPECT_GE(font.pixelSize(), minimumPixels) << "still readable";
        // Without the fitting the name would be cut at its designed size.
        EXPECT_GT(QFontMetrics(index.data(Qt::FontRole).value<QFont>()).horizontalAdvance(text), room.width());
    };
    // The listing grid must keep 18 px or more, the payment grid 14 px or more.
    expectWhole(v.GrdFichas(), longName, 18);
    expectWhole(v.GrdFichas(), similar, 18);
    tap(v.BtnFinalizar());
    expectWhole(v.GrdItens(), longName, 14);
    expectWhole(v.GrdItens(), similar, 14);
}

// Each case rebuilds the window with its settings and cortesia flag, goes to payment for 42,50,
// types the keys and presses Imprimir. Server mode on an ordinary terminal needs a value of at
// least the total; "42,5" gives exactly 42,50 and passes. A cortesia terminal or Web mode accepts
// no value at all, but refuses 40 as negative change.
TEST_F(VendaViewTest, PaymentChecksByMode)
{
    struct Case {
        const char *settings;
        int cortesia;
        const char *keys;
        const char *refusal; // nullptr: the sale is finished
    };
    const Case cases[] = {
        {"", 0, "", "ATENÇÃO! Você deve informar o valor pago!"},
        {"", 0, "40", "ATENÇÃO! O valor pago deve ser maior ou igual ao total da compra!"},
        {"", 0, "42,5", nullptr},
        {"", 1, "", nullptr},
        {"", 1, "40", "ATENÇÃO! O valor de troco não pode ser negativo!"},
        {"Ticket.Conexao=Web\r\n", 0, "", nullptr},
        {"Ticket.Conexao=Web\r\n", 0, "40", "ATENÇÃO! O valor de troco não pode ser negativo!"},
        {"Ticket.Conexao=Web\r\n", 0, "40C", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.settings) + " cortesia " + std::to_string(c.cortesia) + " keys " + c.keys);
        // The main window goes first, then the sale, register and equipment rows, then the
        // connection closes before the new settings are written, so each case starts from empty
        // equipment tables.
        principal.reset();
        exec(QStringLiteral("DELETE FROM FICHA_VENDA"));
        exec(QStringLiteral("DELETE FROM EQUIPAMENTO_CAIXA"));
        exec(QStringLiteral("DELETE FROM EQUIPAMENTO"));
        CloseTicketConnection();
        settings(QString::fromLatin1(c.settings));
        messages.clear();
        open(c.cortesia);
        toPayment();
        tapKeys(QString::fromLatin1(c.keys));
        tap(view->BtnImprimir());
        // A refusal is one warning. The window stays on payment with Imprimir enabled and records
        // nothing.
        if (c.refusal) {
            EXPECT_EQ(messages.texts(), QStringList{QString::fromUtf8(c.refusal)});
            EXPECT_EQ(messages.messages().value(0).Severity, svWarn);
            EXPECT_EQ(view->state(), TTicketVendaView::State::Pagamento);
            EXPECT_TRUE(view->BtnImprimir()->isEnabled());
            EXPECT_EQ(vendas(), 0);
        } else {
            EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join(QLatin1Char('|')).toStdString();
            EXPECT_EQ(view->state(), TTicketVendaView::State::Ocioso);
            EXPECT_EQ(vendas(), 8);
        }
    }
}

// An empty sale is refused at Finalizar. Only server mode on an ordinary terminal words it as
// quantidade/valor. Two CORTESIA units, listed on a cortesia terminal or in Web mode, reach
// payment and print with no value, writing two rows with FVE_FIC_ID 12 and value 0.
TEST_F(VendaViewTest, FinalizarNeedsQuantitiesAndInServerModeAValue)
{
    struct Case {
        const char *settings;
        int cortesia;
        const char *tapped; // nullptr: nothing
        const char *refusal;
    };
    const Case cases[] = {
        {"", 0, nullptr, "ATENÇÃO! Nenhuma quantidade/valor foi definida para a venda. Impossível continuar!"},
        {"Ticket.Conexao=Web\r\n", 0, nullptr,
         "ATENÇÃO! Nenhuma quantidade foi definida para a venda. Impossível continuar!"},
        {"", 1, nullptr, "ATENÇÃO! Nenhuma quantidade foi definida para a venda. Impossível continuar!"},
        {"", 1, "CORTESIA", nullptr},
        {"Ticket.Conexao=Web\r\n", 0, "CORTESIA", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.settings) + " cortesia " + std::to_string(c.cortesia));
        principal.reset();
        exec(QStringLiteral("DELETE FROM FICHA_VENDA"));
        exec(QStringLiteral("DELETE FROM EQUIPAMENTO_CAIXA"));
        exec(QStringLiteral("DELETE FROM EQUIPAMENTO"));
        CloseTicketConnection();
        settings(QString::fromLatin1(c.settings));
        messages.clear();
        open(c.cortesia);
        tap(view->BtnIniciar());
        if (c.tapped)
            tapRow(QString::fromLatin1(c.tapped), 2);
        tap(view->BtnFinalizar());
        if (c.refusal) {
            EXPECT_EQ(messages.texts(), QStringList{QString::fromUtf8(c.refusal)});
            EXPECT_EQ(view->state(), TTicketVendaView::State::Listagem);
        } else {
            EXPECT_TRUE(messages.texts().isEmpty());
            EXPECT_EQ(view->state(), TTicketVendaView::State::Pagamento);
            tap(view->BtnImprimir());
            EXPECT_EQ(count(QStringLiteral("FICHA_VENDA"), QStringLiteral("FVE_FIC_ID = 12 AND FVE_VALOR = 0")), 2)
                << "a free sale needs no amount paid";
        }
    }
}

// Voltar from payment returns to the listing with quantities and total kept but paid and change
// reset. A second Voltar from the listing goes idle, yet the controller still holds 8 units until
// Iniciar empties it. Nothing is recorded.
TEST_F(VendaViewTest, VoltarKeepsTheQuantitiesUntilTheNextStart)
{
    TTicketVendaView &v = open();
    toPayment();
    tapKeys(QStringLiteral("50"));
    tap(v.BtnVoltar());
    EXPECT_EQ(v.state(), TTicketVendaView::State::Listagem);
    EXPECT_EQ(v.GrdFichas()->model()->rowCount(), 3) << "the list shows every ficha again";
    EXPECT_EQ(qtde(QStringLiteral("CERVEJA")), QStringLiteral("3"));
    EXPECT_EQ(v.EdtTotalGeral()->text(), QStringLiteral("R$ 42,50"));
    EXPECT_TRUE(v.BtnFinalizar()->isVisible());
    EXPECT_FALSE(v.BtnImprimir()->isVisible());

    tap(v.BtnFinalizar());
    EXPECT_EQ(v.EdtValorPago()->text(), QStringLiteral("R$ 0,00")) << "paid and change start anew";
    EXPECT_EQ(v.EdtValorTroco()->text(), QStringLiteral("R$ 0,00"));
    tap(v.BtnVoltar());
    tap(v.BtnVoltar());
    EXPECT_EQ(v.state(), TTicketVendaView::State::Ocioso);
    EXPECT_FALSE(v.PcVenda()->isVisible());
    EXPECT_FALSE(v.BtnVoltar()->isEnabled());
    EXPECT_EQ(v.VendaCTR().FichaTmp().QTDE_TOTAL(), 8);
    tap(v.BtnIniciar());
    EXPECT_EQ(v.VendaCTR().FichaTmp().QTDE_TOTAL(), 0);
    EXPECT_EQ(vendas(), 0);
}

TEST_F(VendaViewTest, ClosingTheRegisterIsRefusedDuringASale)
{
    TTicketVendaView &v = open();
    tap(v.BtnIniciar());
    tapRow(QStringLiteral("CERVEJA"), 1);
    // Pass 0 runs on the listing; Finalizar then moves to the payment page for pass 1. Both times
    // the register and equipment stay open.
    for (int page = 0; page < 2; ++page) {
        messages.clear();
        tap(v.BtnFecharCaixa());
        EXPECT_EQ(messages.texts(),
                  QStringList{QStringLiteral(
                      "ATENÇÃO! Você deve concluir a venda ou voltar para o início para poder fechar o caixa!")});
        EXPECT_TRUE(messages.questions().isEmpty());
        if (page == 0)
            tap(v.BtnFinalizar());
    }
    EXPECT_EQ(v.state(), TTicketVendaView::State::Pagamento);
    EXPECT_EQ(count(QStringLiteral("EQUIPAMENTO_CAIXA"), QStringLiteral("EQC_DTHR_FECHAMENTO IS NULL")), 1);
    EXPECT_EQ(count(QStringLiteral("EQUIPAMENTO"), QStringLiteral("EQP_CAIXA_SITUACAO = 'Aberto'")), 1);
}

// For each case, answering No to the confirmation leaves the register open, and Yes closes it and
// switches the buttons to Abrir Caixa. After a sale, the report goes to printer QuilPDF without
// messages. With no sale, nothing prints and exactly one error message appears.
TEST_F(VendaViewTest, ClosingTheRegisterPrintsItsReport)
{
    for (bool withSale : {true, false}) {
        SCOPED_TRACE(withSale);
        principal.reset();
        exec(QStringLiteral("DELETE FROM FICHA_VENDA"));
        exec(QStringLiteral("DELETE FROM EQUIPAMENTO_CAIXA"));
        exec(QStringLiteral("DELETE FROM EQUIPAMENTO"));
        CloseTicketConnection();
        messages.clear();
        TTicketVendaView &v = open();
        std::vector<QString> reports;
        RelatorioPrintOutput out;
        // Report output is captured: print records the printer name, preview records "preview".
        out.print = [&](const QString &printer, const report::Document &) { reports.push_back(printer); };
        out.preview = [&](const report::Document &) { reports.push_back(QStringLiteral("preview")); };
        v.RelatorioCTR().setPrintOutput(out);
        if (withSale) {
            toPayment();
            tapKeys(QStringLiteral("50"));
            tap(v.BtnImprimir());
        }
        // Set again after the sale, so only the closing is seen to clear the flag.
        principal->setSynchronized(true);

        messages.answerNext(reNo);
        tap(v.BtnFecharCaixa());
        EXPECT_EQ(count(QStringLiteral("EQUIPAMENTO_CAIXA"), QStringLiteral("EQC_DTHR_FECHAMENTO IS NULL")), 1)
            << "No closes nothing";
        messages.answerNext(reYes);
        tap(v.BtnFecharCaixa());
        ASSERT_EQ(messages.questions().size(), 2);
        EXPECT_EQ(messages.questions()[1].Text, QStringLiteral("ATENÇÃO! Tem certeza que deseja fechar o caixa?"));
        EXPECT_EQ(messages.questions()[1].DefaultFocus, reNo);
        EXPECT_EQ(count(QStringLiteral("EQUIPAMENTO_CAIXA"), QStringLiteral("EQC_DTHR_FECHAMENTO IS NULL")), 0);
        EXPECT_EQ(count(QStringLiteral("EQUIPAMENTO"), QStringLiteral("EQP_CAIXA_SITUACAO = 'Fechado'")), 1);
        EXPECT_FALSE(principal->Synchronized());
        EXPECT_TRUE(v.BtnAbrirCaixa()->isVisible());
        EXPECT_FALSE(v.BtnFecharCaixa()->isVisible());
        EXPECT_FALSE(v.BtnIniciar()->isEnabled());
        if (withSale) {
            EXPECT_EQ(reports, std::vector<QString>{QStringLiteral("QuilPDF")});
            EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join(QLatin1Char('|')).toStdString();
        } else {
            EXPECT_TRUE(reports.empty());
            EXPECT_EQ(messages.messages().size(), 1) << "the report's error still reaches the operator";
            EXPECT_EQ(messages.messages().value(0).Severity, svError);
        }
    }
}

// Even with printing disabled, Iniciar checks the printer setting. An empty name and an unknown
// one get different messages, and the window stays idle.
TEST_F(VendaViewTest, IniciarNeedsAnInstalledPrinter)
{
    struct Case {
        const char *printer;
        const char *message;
    };
    for (const Case &c : {Case{"", "ATENÇÃO! A impressora não foi configurada. Impossível fazer vendas!"},
                          Case{"ImpressoraQueNaoExiste",
                               "ATENÇÃO! A impressora informada nas configurações não existe. Impossível fazer vendas!"}}) {
        principal.reset();
        exec(QStringLiteral("DELETE FROM EQUIPAMENTO_CAIXA"));
        exec(QStringLiteral("DELETE FROM EQUIPAMENTO"));
        CloseTicketConnection();
        // The case's printer line comes before the default QuilPDF line and wins. An empty value
        // overrides it and reads as not configured.
        settings(QStringLiteral("Ticket.ImpressaoDesabilitada=Sim\r\nTicket.Printer=%1\r\n").arg(QLatin1String(c.printer)));
        messages.clear();
        open();
        tap(view->BtnIniciar());
        EXPECT_EQ(messages.texts(), QStringList{QString::fromUtf8(c.message)}) << c.printer;
        EXPECT_EQ(view->state(), TTicketVendaView::State::Ocioso);
    }
}

// With printing off the buttons read Pagamento and Concluir. The rows are still marked printed,
// the fake printer gets nothing, and the notice leaves out the ticket count.
TEST_F(VendaViewTest, WithPrintingOffTheSaleIsRecordedAsPrintedAndNothingPrints)
{
    settings(QStringLiteral("Ticket.ImpressaoDesabilitada=SIM\r\n"));
    TTicketVendaView &v = open();
    EXPECT_EQ(v.BtnFinalizar()->text(), QStringLiteral("Pagamento"));
    EXPECT_EQ(v.BtnImprimir()->text(), QStringLiteral("Concluir"));
    toPayment();
    // 100 covers the 42,50 total.
    tapKeys(QStringLiteral("100"));
    tap(v.BtnImprimir());
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(count(QStringLiteral("FICHA_VENDA"), QStringLiteral("FVE_IMPRESSA = 1")), 8);
    EXPECT_TRUE(printed.empty());
    EXPECT_FALSE(principal->Synchronized());
    ASSERT_NE(TNotice::current(), nullptr);
    EXPECT_EQ(TNotice::current()->text(), QStringLiteral("Venda registrada"));
}

// The printer throws before reporting any ticket. Its text becomes the only message, the window
// goes idle and stays enabled, all 8 rows stay unprinted, no notice shows, and the flag is cleared
// for the recorded sale.
TEST_F(VendaViewTest, AFailedPrintKeepsTheSaleAndReturnsToIdle)
{
    TTicketVendaView &v = open();
    TicketPrintOutput out;
    out.tickets = [](const QString &, std::span<const Impressao>, const QMarginsF &,
                     const std::function<void(const Impressao &)> &) -> int {
        throw Exception(QStringLiteral("ATENÇÃO! A impressora \"QuilPDF\" está parada."));
    };
    v.VendaCTR().setPrintOutput(out);
    toPayment();
    tapKeys(QStringLiteral("50"));
    tap(v.BtnImprimir());
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("ATENÇÃO! A impressora \"QuilPDF\" está parada.")});
    EXPECT_EQ(v.state(), TTicketVendaView::State::Ocioso);
    EXPECT_EQ(TNotice::current(), nullptr) << "a failure keeps its message box, and only that";
    EXPECT_TRUE(v.isEnabled());
    EXPECT_EQ(count(QStringLiteral("FICHA_VENDA"), QStringLiteral("FVE_IMPRESSA = 0")), 8);
    EXPECT_FALSE(principal->Synchronized()) << "the recorded sale still has to be sent";
}

// The register is only available, so Iniciar is off. Cancelling the value dialog shows the prompt
// and writes nothing. Keys 1, 5, 0 then Confirmar open a register for event 3 with an Abertura
// item of 150, type 1, and enable Iniciar.
TEST_F(VendaViewTest, OpeningTheRegisterRecordsTheFloat)
{
    TTicketVendaView &v = open(0, QStringLiteral("Disponível"));
    EXPECT_TRUE(v.BtnAbrirCaixa()->isVisible());
    EXPECT_FALSE(v.BtnFecharCaixa()->isVisible());
    EXPECT_FALSE(v.BtnIniciar()->isEnabled()) << "no sale without an open register";

    // The handler is set before the tap because the dialog runs modally inside the button's click.
    test::onNextModal<TTicketValorView>([](TTicketValorView &valor) {
        EXPECT_EQ(valor.LabelPrincipal()->text(), QStringLiteral("ABERTURA DE CAIXA"));
        QTest::mouseClick(valor.BtnCancelar(), Qt::LeftButton);
    });
    tap(v.BtnAbrirCaixa());
    EXPECT_EQ(messages.texts(),
              QStringList{QStringLiteral("Para continuar você deve informar um valor de abertura de caixa.")});
    EXPECT_EQ(count(QStringLiteral("EQUIPAMENTO_CAIXA")), 0);
    EXPECT_TRUE(principal->Synchronized());

    test::onNextModal<TTicketValorView>([](TTicketValorView &valor) {
        for (int d : {1, 5, 0})
            QTest::mouseClick(valor.Keypad()->digitButton(d), Qt::LeftButton);
        QTest::mouseClick(valor.BtnConfirmar(), Qt::LeftButton);
    });
    tap(v.BtnAbrirCaixa());
    EXPECT_EQ(count(QStringLiteral("EQUIPAMENTO_CAIXA"), QStringLiteral("EQC_EVE_ID = 3 AND EQC_DTHR_FECHAMENTO IS NULL")), 1);
    EXPECT_EQ(count(QStringLiteral("EQUIPAMENTO_CAIXA_ITEM"),
                    QStringLiteral("ECI_DESCRICAO = 'Abertura' AND ECI_VALOR = 150 AND ECI_TIPO = 1")),
              1);
    EXPECT_FALSE(principal->Synchronized());
    EXPECT_FALSE(v.BtnAbrirCaixa()->isVisible());
    EXPECT_TRUE(v.BtnFecharCaixa()->isVisible());
    EXPECT_TRUE(v.BtnIniciar()->isEnabled());
}

// No only records the question, focused on No. Yes must end the running event loop with code 0.
TEST_F(VendaViewTest, SairAsksAndEndsTheProgramOnYes)
{
    TTicketVendaView &v = open();
    messages.answerNext(reNo);
    tap(v.BtnSair());
    ASSERT_EQ(messages.questions().size(), 1);
    EXPECT_EQ(messages.questions()[0].Text, QStringLiteral("ATENÇÃO! Tem certeza que sair do sistema?"));
    EXPECT_EQ(messages.questions()[0].DefaultFocus, reNo);

    messages.answerNext(reYes);
    // The click is queued so it runs inside exec() below, where quitting has a loop to end.
    QTimer::singleShot(0, &v, [&v] { QTest::mouseClick(v.BtnSair(), Qt::LeftButton); });
    // Without the exit the loop would run on: the guard ends it with another code.
    QTimer::singleShot(20000, &v, [] { QCoreApplication::exit(1); });
    EXPECT_EQ(QCoreApplication::exec(), 0);
}

// Repeated ShowVenda and FindVendaForm calls return the existing window, the only maximized
// subwindow. Selecting event 4 while idle reloads its fichas, and "Pastel" is listed upper-cased
// as PASTEL.
TEST_F(VendaViewTest, TheOneSaleWindowIsBroughtForward)
{
    TTicketVendaView &v = open();
    EXPECT_EQ(TTicketVendaView::ShowVenda(), &v);
    EXPECT_EQ(TTicketVendaView::FindVendaForm(), &v);
    EXPECT_EQ(principal->mdiArea()->subWindowList().size(), 1);
    EXPECT_TRUE(v.subWindow()->isMaximized());

    addEvento(4, QStringLiteral("Outra Festa"));
    addFicha(40, 4, 1, QStringLiteral("Pastel"), QStringLiteral("6.00"));
    TicketEventoSelect(4);
    EXPECT_EQ(TTicketVendaView::ShowVenda(), &v);
    EXPECT_EQ(v.eventoId(), 4) << "an idle window follows the event chosen";
    EXPECT_EQ(v.GrdFichas()->model()->index(0, Col::ColDescricao).data().toString(), QStringLiteral("PASTEL"));
}

// The screens as the operator sees them, left in test-artifacts/screens/ to be looked at:
// the sale window idle, listing and on the payment page, and the two dialogs over it, on the
// screen of the run (1024 x 768, or 1366 x 768 and 1920 x 1080 in their own runs).
TEST_F(VendaViewTest, RendersTheScreens)
{
    // 61 listed fichas at 80 px or more each need over 4880 px, so the list must scroll on every
    // screen size.
    for (int f = 0; f < 57; ++f)
        addFicha(100 + f, 3, 10 + f, QStringLiteral("Ficha de teste número %1").arg(f + 1), QStringLiteral("5.00"));
    addFicha(99, 3, 5, QStringLiteral("Combo Pastel de Carne e Refri Lata"), QStringLiteral("12.00"));
    TTicketVendaView &v = open();
    const auto save = [](const QImage &image, const QString &name) {
        EXPECT_TRUE(image.save(test::screenPicture(name))) << name.toStdString();
    };
    const auto screen = [&] {
        QApplication::processEvents();
        return principal->grab().toImage();
    };
    // A dialog as it stands over the screen: centred, the screen behind it.
    const auto overScreen = [&](QWidget &dialog) {
        const QImage image = screen();
        dialog.show();
        QApplication::processEvents();
        const QImage box = dialog.grab().toImage();
        dialog.hide();
        return test::overScreen(image, box);
    };
    // The main window takes the run's screen size before any picture.
    principal->resize(test::screenSize());
    save(screen(), QStringLiteral("venda-ocioso"));

    // The dialogs are shown without a modal loop, so they can be filled and grabbed directly.
    TTicketValorView valor;
    valor.setCaption(QStringLiteral("Abertura de Caixa"));
    valor.show();
    for (int d : {1, 5, 0})
        QTest::mouseClick(valor.Keypad()->digitButton(d), Qt::LeftButton);
    save(overScreen(valor), QStringLiteral("valor"));
    TTicketSenhaView senha;
    senha.show();
    QTest::keyClicks(senha.EdtSenha(), QStringLiteral("1234"));
    save(overScreen(senha), QStringLiteral("senha"));

    tap(v.BtnIniciar());
    tapRow(QStringLiteral("CERVEJA"), 3);
    tapRow(QStringLiteral("ÁGUA"), 5);
    tapRow(QStringLiteral("COMBO PASTEL DE CARNE E REFRI LATA"), 1);
    // Tapping the long-named row scrolled the grid down to it; scrolling back shows the top of the
    // list.
    v.GrdFichas()->scrollToTop();
    save(screen(), QStringLiteral("venda-lista"));
    tap(v.BtnFinalizar());
    tapKeys(QStringLiteral("100"));
    save(screen(), QStringLiteral("venda-pagamento"));
    tap(v.BtnImprimir());
    save(screen(), QStringLiteral("venda-registrada"));
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join(QLatin1Char('|')).toStdString();
}

} // namespace
} // namespace quil
