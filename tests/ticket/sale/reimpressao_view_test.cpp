/*
 * Tests the reprint window together with a database seeded with one event, one register and four
 * sales. The window searches a date period and lists the sales found, newest first, one row per
 * via. Tapping a row's toggle selects it. Confirming prints the selected sales, records the
 * reprints and closes the window. Validation errors and printer failures keep the window and its
 * list. A derived fixture also drives the main menu's cash-movement command, which needs an open
 * register.
 */
#include "ticket/sale/reimpressao_view.h"

#include "base/date_time_edit.h"
#include "base/notice.h"
#include "sale_windows_fixture.h"
#include "ticket/sale/caixa_view.h"
#include "ticket/sale/sale_shell.h"
#include "ticket/store/equipamento.h"
#include "ticket/store/evento.h"

#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

namespace quil {
namespace {

// Event 3 of organizer 1 with Cerveja (7,50) and Água (4,00); equipment 1 with register 1.
// Sales today at 09:00 (1, 2), 10:30 (3) and yesterday (4).
class ReimpressaoTest : public test::SaleWindowsTest {
protected:
    // Sales 1 and 2 fall at 09:00 and 09:00:05 today and sale 3 at 10:30. Sale 4 falls yesterday
    // at 22:00, outside the default period of today.
    ReimpressaoTest()
    {
        addFestaDoPeao(2, QStringLiteral("FESTA"));
        addEquipamento(1);
        addCaixa(1, 1, 3);
        const QDate today = QDate::currentDate();
        addVenda(1, 10, 1, QStringLiteral("7.50"), QDateTime(today, QTime(9, 0)), 1);
        addVenda(2, 11, 1, QStringLiteral("4.00"), QDateTime(today, QTime(9, 0, 5)), 1);
        addVenda(3, 10, 1, QStringLiteral("7.50"), QDateTime(today, QTime(10, 30)), 1);
        addVenda(4, 11, 1, QStringLiteral("4.00"), QDateTime(today.addDays(-1), QTime(22, 0)), 1);
        view.setPrintOutput(recordPrints());
        view.show();
        QCoreApplication::processEvents();
    }

    // Stands in for the printer. It records each ticket's sale ID and confirms every ticket
    // through onPrinted, in order, then returns 1 as the job number. Receipts are discarded.
    TicketPrintOutput recordPrints()
    {
        TicketPrintOutput out;
        out.tickets = [this](const QString &, std::span<const Impressao> tickets, const QMarginsF &,
                             const std::function<void(const Impressao &)> &onPrinted) {
            for (const Impressao &t : tickets) {
                printed << t.FVE_ID;
                onPrinted(t);
            }
            return 1;
        };
        out.receipt = [](const QString &, std::span<const ComprovanteRow>, const QMarginsF &) {};
        return out;
    }

    QList<qint64> listedIds()
    {
        QList<qint64> ids;
        for (int r = 0; r < view.Registro().rowCount(); ++r)
            ids << view.Registro().row(r).FVE_ID;
        return ids;
    }

    QList<qint64> printed;
    TTicketReimpressaoView view;
};

TEST_F(ReimpressaoTest, OpensOnTodayAndFindsItsSales)
{
    const QDate today = QDate::currentDate();
    EXPECT_EQ(view.windowTitle(), QStringLiteral("QuilTicket | Reimpressão de Vendas"));
    // The default period runs from 00:00:01 to 23:59:59.999 today, and the editors show it to the
    // second. The list stays empty until a search is run.
    EXPECT_EQ(view.EdtDtHrInicial()->value(), QDateTime(today, QTime(0, 0, 1)));
    EXPECT_EQ(view.EdtDtHrFinal()->value(), QDateTime(today, QTime(23, 59, 59, 999)));
    EXPECT_EQ(view.EdtDtHrInicial()->edit()->text(), today.toString(QStringLiteral("dd/MM/yyyy")) + " 00:00:01");
    EXPECT_EQ(view.EdtDtHrFinal()->edit()->text(), today.toString(QStringLiteral("dd/MM/yyyy")) + " 23:59:59");
    EXPECT_TRUE(view.EdtDtHrInicial()->edit()->hasFocus() || !QApplication::focusWidget());
    EXPECT_EQ(view.Registro().rowCount(), 0);

    view.BtnPesquisar()->click();
    EXPECT_TRUE(messages.messages().isEmpty()) << messages.texts().join(' ').toStdString();
    // Sorted newest first: 3 (10:30), 2 (09:00:05) and 1 (09:00).
    EXPECT_EQ(listedIds(), (QList<qint64>{3, 2, 1})) << "newest first, yesterday's sale outside the period";
    const auto cell = [&](int column) { return view.Registro().index(0, column).data().toString(); };
    EXPECT_EQ(cell(TRegistro::FVE_DTHR), today.toString(QStringLiteral("dd/MM/yyyy")) + " 10:30:00");
    EXPECT_EQ(cell(TRegistro::FIC_DESCRICAO), QStringLiteral("Cerveja"));
    EXPECT_EQ(cell(TRegistro::FVE_VALOR), QStringLiteral("7,50"));
    EXPECT_EQ(cell(TRegistro::EVE_NOME), QStringLiteral("Festa do Peão"));
    EXPECT_EQ(view.Registro().row(0).ORG_NOME, QStringLiteral("Organizadora"));

    // The editors' buttons.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    // "Agora" sets the current time, so the value must fall between one second ago and now. "Hoje"
    // sets today's midnight. The final date is then put back to the end of today.
    view.EdtDtHrFinal()->BtnAgora()->click();
    EXPECT_GE(view.EdtDtHrFinal()->value(), before);
    EXPECT_LE(view.EdtDtHrFinal()->value(), QDateTime::currentDateTime());
    view.EdtDtHrFinal()->BtnHoje()->click();
    EXPECT_EQ(view.EdtDtHrFinal()->value(), today.startOfDay());
    view.EdtDtHrFinal()->setValue(today.endOfDay());

    // A period typed through the mask.
    view.EdtDtHrInicial()->edit()->selectAll();
    // Typing ddMMyyyy and hhmmss digits through the mask sets yesterday at midnight. That brings
    // sale 4 in as the oldest, so it is listed last.
    QTest::keyClicks(view.EdtDtHrInicial()->edit(), today.addDays(-1).toString(QStringLiteral("ddMMyyyy")) + "000000");
    view.BtnPesquisar()->click();
    EXPECT_EQ(listedIds(), (QList<qint64>{3, 2, 1, 4}));
}

// A combo prints as several vias with the one sale's ID: each row says which via it is.
TEST_F(ReimpressaoTest, EachViaOfAComboIsNamed)
{
    // Ficha 12 is a combo with two vias. Via 1 is "Pastel" at 8,00 and via 2 has a blank
    // description at 4,00.
    addFicha(12, 3, 3, QStringLiteral("Combo Pastel e Refrigerante"), QStringLiteral("12.00"));
    addVia(31, 12, 1, QStringLiteral("Pastel"), QStringLiteral("8.00"));
    addVia(32, 12, 2, QStringLiteral(" "), QStringLiteral("4.00"));
    // The combo sale at 11:00 is the newest, so its two vias take rows 0 and 1 ahead of sale 3's
    // Cerveja.
    addVenda(5, 12, 1, QStringLiteral("12.00"), QDateTime(QDate::currentDate(), QTime(11, 0)), 1);
    view.BtnPesquisar()->click();
    ASSERT_GE(view.Registro().rowCount(), 2);
    const auto cell = [&](int row, int column) { return view.Registro().index(row, column).data().toString(); };
    for (int row : {0, 1})
        EXPECT_EQ(cell(row, TRegistro::FVE_ID), QStringLiteral("5"));
    EXPECT_EQ(cell(0, TRegistro::FIC_DESCRICAO), QStringLiteral("Combo Pastel e Refrigerante — Pastel"));
    EXPECT_EQ(cell(0, TRegistro::FVE_VALOR), QStringLiteral("8,00"));
    // A via whose description is blank is named by its number instead.
    EXPECT_EQ(cell(1, TRegistro::FIC_DESCRICAO), QStringLiteral("Combo Pastel e Refrigerante — via 2"));
    EXPECT_EQ(cell(1, TRegistro::FVE_VALOR), QStringLiteral("4,00"));
    EXPECT_EQ(cell(2, TRegistro::FIC_DESCRICAO), QStringLiteral("Cerveja")) << "a ficha of one ticket keeps its name alone";
}

TEST_F(ReimpressaoTest, LocalizarRefusesMissingDatesAndEmptyPeriods)
{
    view.BtnPesquisar()->click();
    ASSERT_EQ(view.Registro().rowCount(), 3);
    const QDateTime day(QDate(2001, 1, 1), QTime(0, 0));
    // The first three cases check that the initial date is looked at before the final one, so with
    // both missing only the initial date is named. The last case is a period with no sales.
    const struct {
        QDateTime inicial, final;
        const char *message;
    } cases[] = {
        {{}, day, "Você deve informar uma data inicial."},
        {day, {}, "Você deve informar uma data final."},
        {{}, {}, "Você deve informar uma data inicial."},
        {day, day.addDays(1), "Não foram localizadas vendas para o período informado."},
    };
    for (const auto &c : cases) {
        // Every case starts from a full list, so an emptied list proves the failed search cleared
        // it.
        view.BtnPesquisar()->click(); // the day's sales, listed again
        messages.clear();
        for (auto [editor, value] : {std::pair{view.EdtDtHrInicial(), c.inicial}, std::pair{view.EdtDtHrFinal(), c.final}})
            if (value.isValid())
                editor->setValue(value);
            else
                editor->BtnLimpar()->click();
        view.BtnPesquisar()->click();
        ASSERT_EQ(messages.texts(), QStringList{QString::fromUtf8(c.message)});
        EXPECT_EQ(messages.messages().at(0).Severity, svError);
        EXPECT_EQ(view.Registro().rowCount(), 0) << "the list is emptied first";
        EXPECT_TRUE(view.isVisible());
        // Resets both editors to today so the next case's search lists the day's sales again.
        view.EdtDtHrInicial()->setValue(QDate::currentDate().startOfDay());
        view.EdtDtHrFinal()->setValue(QDate::currentDate().endOfDay());
    }
    // A half-typed date is no date.
    messages.clear();
    view.EdtDtHrInicial()->BtnLimpar()->click();
    // Four digits fill only day and month, which leaves the mask incomplete, so the value counts
    // as missing.
    QTest::keyClicks(view.EdtDtHrInicial()->edit(), QStringLiteral("3112"));
    view.BtnPesquisar()->click();
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("Você deve informar uma data inicial.")});
}

TEST_F(ReimpressaoTest, SelectionTogglesAndPaintsTheRowGreen)
{
    view.BtnPesquisar()->click();
    ASSERT_EQ(view.Registro().rowCount(), 3);
    TQuilGridView *grid = view.GrdRegistros();
    const auto rowColour = [&](int row) {
        const QRect cell = grid->cellRect(row, TRegistro::FIC_DESCRICAO);
        // The sample pixel lies 3 px inside the cell's top-right corner, in the FIC_DESCRICAO
        // column of the row.
        return grid->viewport()->grab(cell).toImage().pixelColor(cell.width() - 3, 3);
    };
    const QColor normal = rowColour(1);

    // Tapping a row's default cell flips its SELECIONADO flag. A selected row is drawn on green
    // (0, 128, 0) with white text, and other rows keep their colour.
    tapCell(grid, 1);
    EXPECT_TRUE(view.Registro().row(1).SELECIONADO);
    EXPECT_EQ(rowColour(1), QColor(0, 128, 0));
    EXPECT_EQ(view.Registro().index(1, TRegistro::FVE_ID).data(Qt::ForegroundRole).value<QBrush>().color(),
              QColor(Qt::white));
    EXPECT_EQ(rowColour(0), normal);
    tapCell(grid, 1);
    EXPECT_FALSE(view.Registro().row(1).SELECIONADO);
    EXPECT_EQ(rowColour(1), normal) << "toggled twice: unselected, drawn normally";

    // Only the button toggles; a tap on another cell of the row does nothing.
    tapCell(grid, 2, TRegistro::EVE_NOME);
    EXPECT_FALSE(view.Registro().row(2).SELECIONADO);
}

TEST_F(ReimpressaoTest, ConfirmarReprintsTheSelectedSales)
{
    view.BtnPesquisar()->click();
    // Marked synchronised beforehand, so that clearing the mark can be seen after a reprint.
    principal.setSynchronized(true);

    // Confirming with nothing selected warns and prints nothing.
    view.BtnConfirmar()->click();
    EXPECT_EQ(messages.texts(),
              QStringList{QStringLiteral("Você deve selecionar pelo menos um registro de venda para reimpressão.")});
    EXPECT_TRUE(printed.isEmpty());
    EXPECT_TRUE(view.isVisible());

    messages.clear();
    tapCell(view.GrdRegistros(), 0);
    tapCell(view.GrdRegistros(), 2);
    view.BtnConfirmar()->click();
    EXPECT_TRUE(messages.messages().isEmpty()) << messages.texts().join(' ').toStdString();
    // Rows 0 and 2 are sales 3 and 1, printed in list order. Each one adds a FICHA_REIMPRESSAO row
    // and clears the main window's synchronised mark.
    EXPECT_EQ(printed, (QList<qint64>{3, 1}));
    EXPECT_EQ(count(QStringLiteral("FICHA_REIMPRESSAO")), 2);
    EXPECT_FALSE(principal.Synchronized());
    EXPECT_EQ(view.result(), QDialog::Accepted);
    EXPECT_FALSE(view.isVisible());
    ASSERT_NE(TNotice::current(), nullptr);
    // The notice is shown over the main window because the reprint window has closed.
    EXPECT_EQ(TNotice::current()->text(), QStringLiteral("Reimpressão enviada à impressora"));
    EXPECT_EQ(TNotice::current()->window(), &principal) << "over the main window, which stays";
}

TEST_F(ReimpressaoTest, PrinterFailureKeepsTheWindowAndTheList)
{
    settings({}, "Impressora Inexistente");
    // An empty output falls back to the real printer path, which refuses the printer named in
    // settings because it is not installed.
    view.setPrintOutput({}); // the real printer path, which refuses a printer that is not installed
    view.BtnPesquisar()->click();
    tapCell(view.GrdRegistros(), 0);
    view.BtnConfirmar()->click();
    ASSERT_EQ(messages.messages().size(), 1);
    EXPECT_EQ(messages.messages().at(0).Severity, svError);
    EXPECT_TRUE(view.isVisible());
    // After the failure the selection survives and no reprint is recorded, so the user can retry.
    EXPECT_TRUE(view.Registro().row(0).SELECIONADO);
    EXPECT_EQ(count(QStringLiteral("FICHA_REIMPRESSAO")), 0);
}

TEST_F(ReimpressaoTest, CancelarAsksFirst)
{
    view.BtnCancelar()->click();
    ASSERT_EQ(messages.questions().size(), 1);
    EXPECT_EQ(messages.questions().at(0).Text, QStringLiteral("Tem certeza que deseja cancelar?"));
    // The question defaults to No. Left unanswered, it keeps the window open, and Escape asks the
    // same question.
    EXPECT_EQ(messages.questions().at(0).DefaultFocus, reNo);
    EXPECT_TRUE(view.isVisible()) << "No stays";

    QTest::keyClick(&view, Qt::Key_Escape);
    EXPECT_EQ(messages.questions().size(), 2) << "Escape asks too";
    EXPECT_TRUE(view.isVisible());

    // Only a queued Yes closes the window, with a Rejected result.
    messages.answerNext(reYes);
    view.BtnCancelar()->click();
    EXPECT_FALSE(view.isVisible());
    EXPECT_EQ(view.result(), QDialog::Rejected);
}

class MenuCommandsTest : public ReimpressaoTest {};

TEST_F(MenuCommandsTest, CashMovementsOnlyWithTheRegisterOpen)
{
    // The reprint window is hidden so that the menu command's own modal window is the next one
    // shown.
    view.hide();
    InstallSaleWindows(principal);
    QAction *consulta = principal.PopupMenu()->findChild<QAction *>(QStringLiteral("ConsultaMovimentaodoCaixa1"));
    ASSERT_TRUE(consulta);

    bool opened = false;
    QPointer<QTimer> watcher = test::onNextModal<TTicketCaixaView>([&](TTicketCaixaView &caixa) {
        opened = true;
        caixa.BtnFechar()->click();
    });
    consulta->trigger();
    EXPECT_FALSE(opened);
    // The hook never fired because no window opened. Deleting it stops it from catching the next
    // cash window.
    delete watcher;
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("O caixa deve estar ABERTO para que seja possível fazer a consulta.")});
    EXPECT_EQ(messages.messages().at(0).Severity, svWarn);

    // A register opened with 50,00, then 20,00 withdrawn: two rows, without sign.
    messages.clear();
    // Stamps a closing time on every register, then opens a fresh one for event 3. The fresh
    // register records 50,00 as the opening and 20,00 as a withdrawal.
    exec(QStringLiteral("UPDATE EQUIPAMENTO_CAIXA SET EQC_DTHR_FECHAMENTO = ?"), {QDateTime::currentDateTime()});
    TicketEventoSelect(3);
    TicketEquipamento::CurrentOpenCash();
    TicketEquipamento::CurrentCashAbertura(Currency::fromUnits(50));
    TicketEquipamento::CurrentFilterOpenCash();
    TicketEquipamento::CurrentCashRetirada(Currency::fromUnits(20));
    TicketEquipamento::Instance().Persistence().CaixaItem.close(); // the command selects the register itself

    QStringList rows;
    QString title;
    test::onNextModal<TTicketCaixaView>([&](TTicketCaixaView &caixa) {
        title = caixa.windowTitle();
        const TCaixaItens &itens = caixa.CaixaItens();
        for (int r = 0; r < itens.rowCount(); ++r)
            rows << itens.index(r, TCaixaItens::ECI_DESCRICAO).data().toString() + " "
                        + itens.index(r, TCaixaItens::ECI_VALOR).data().toString();
        caixa.BtnFechar()->click();
    });
    consulta->trigger();
    EXPECT_TRUE(messages.messages().isEmpty()) << messages.texts().join(' ').toStdString();
    EXPECT_EQ(title, QStringLiteral("CONSULTA MOVIMENTAÇÃO DE CAIXA"));
    // The withdrawal is listed as 20,00 with no minus sign.
    EXPECT_EQ(rows, (QStringList{"Abertura 50,00", "Retirada 20,00"}));
}

} // namespace
} // namespace quil
