// Renders the operator's windows as the screen shows them, into test-artifacts/screens/ for
// a person to look at: at 1024 x 768 in the ordinary run, and at 1366 x 768 and 1920 x 1080
// in the runs that give the platform that screen (tests/CMakeLists.txt). Each picture is also
// checked for what a person would notice first: every button tall enough for a finger and
// no caption cut off.
#include "base/date_time_edit.h"
#include "base/view.h"
#include "sale_windows_fixture.h"
#include "support/artifacts.h"
#include "support/screens.h"
#include "ticket/sale/caixa_view.h"
#include "ticket/sale/evento_selecao_view.h"
#include "ticket/sale/reimpressao_view.h"
#include "ticket/store/equipamento.h"
#include "ticket/store/evento.h"

#include <QAbstractButton>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QPainter>
#include <gtest/gtest.h>

namespace quil {
namespace {

// The path returned here is the one QImage::save writes to in each test below, so every picture of
// one run lands under its window's name.
QString pictureName(const QString &window)
{
    return test::screenPicture(window);
}

// Every visible button of the window at least 48 px high with its caption whole, and every
// visible label wide enough for its text.
void expectTouchableAndWhole(QWidget &window)
{
    // Only buttons shown within this window and carrying a caption are checked, so a hidden button
    // or one with an icon alone never fails the test.
    for (QAbstractButton *button : window.findChildren<QAbstractButton *>()) {
        if (!button->isVisibleTo(&window) || button->text().isEmpty())
            continue;
        // 48 px is the least height taken as large enough for a finger; the caption is streamed so
        // a failure names the button.
        EXPECT_GE(button->height(), 48) << button->text().toStdString();
        // The whole widget width is compared with the caption's advance in the button's own font,
        // with no allowance for padding.
        EXPECT_GE(button->width(), button->fontMetrics().horizontalAdvance(button->text()))
            << button->text().toStdString();
    }
    for (QLabel *label : window.findChildren<QLabel *>()) {
        // Word-wrapped labels are skipped because their text may span several lines, where a
        // one-line width check does not apply.
        if (!label->isVisibleTo(&window) || label->text().isEmpty() || label->wordWrap())
            continue;
        EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text())) << label->text().toStdString();
    }
}

// Every column's header caption fits its column.
void expectHeadersWhole(TQuilGridView &grid)
{
    QHeaderView *header = grid.horizontalHeader();
    for (int c = 0; c < grid.model()->columnCount(); ++c) {
        if (grid.isColumnHidden(c))
            continue;
        const QString caption = grid.model()->headerData(c, Qt::Horizontal).toString();
        // 8 px of slack is added to the caption's width; e.g. a caption 72 px wide needs a section
        // of at least 80 px.
        EXPECT_GE(header->sectionSize(c), header->fontMetrics().horizontalAdvance(caption) + 8) << caption.toStdString();
    }
}

// The text of every cell in the given columns fits its column on one line.
void expectCellsWhole(TQuilGridView &grid, std::initializer_list<int> columns)
{
    // Cell text is measured with the grid's font, and only the listed columns are walked, every
    // row of each.
    const QFontMetrics metrics(grid.font());
    for (int c : columns)
        for (int r = 0; r < grid.model()->rowCount(); ++r) {
            const QString text = grid.model()->index(r, c).data().toString();
            EXPECT_GE(grid.columnWidth(c), metrics.horizontalAdvance(text) + 8) << text.toStdString();
        }
}

// Every test here starts from the same store: three events of organizer 1, three fichas of event
// 3, cash register 1 on equipment 1 and 14 sales.
class ScreensRenderTest : public test::SaleWindowsTest {
protected:
    ScreensRenderTest()
    {
        addOrganizador(1, QStringLiteral("Organizadora Central"), QStringLiteral("FESTA"));
        addEvento(1, QStringLiteral("Festa do Peão de Barretos"), 1);
        // One event name is far longer than the others, so the picture shows how the grid copes
        // with a long name.
        addEvento(2, QStringLiteral("Feira Agropecuária e Industrial de Campinas — Pavilhão de Exposições"), 1);
        addEvento(3, QStringLiteral("Festa Junina"), 1);
        // One start time on every event gives the time column the same text on each row.
        exec(QStringLiteral("UPDATE EVENTO SET EVE_HR_INICIO = '18:00:00.000'"));
        addFicha(10, 3, 1, QStringLiteral("Cerveja Long Neck"), QStringLiteral("7.50"));
        addFicha(11, 3, 2, QStringLiteral("Água sem gás"), QStringLiteral("4.00"));
        addFicha(12, 3, 3, QStringLiteral("Quentão com canela e gengibre da casa"), QStringLiteral("12.00"));
        addEquipamento(1);
        addCaixa(1, 1, 3);
        const QDateTime base(QDate::currentDate(), QTime(9, 0));
        // The sales cycle over fichas 10, 11 and 12 (i % 3) at 97-second steps from 09:00 today;
        // e.g. i = 4 gives ficha 11 at 09:06:28.
        for (int i = 0; i < 14; ++i)
            addVenda(i + 1, 10 + i % 3, 1, QStringLiteral("7.50"), base.addSecs(i * 97), 1);
    }

    // The main window at the screen's size, as a backdrop.
    QImage backdrop()
    {
        // processEvents lets the new size reach the layouts before the window is grabbed.
        principal.resize(test::screenSize());
        QCoreApplication::processEvents();
        return principal.grab().toImage();
    }

    // A dialog as it stands in the middle of the screen.
    QImage onScreen(QDialog &dialog, const QSize &preferred)
    {
        const QImage screen = backdrop();
        // fitToArea sizes the dialog from its preferred size and the screen size before it is
        // grabbed and laid over the backdrop.
        TQuilBaseView::fitToArea(dialog, preferred, test::screenSize());
        QCoreApplication::processEvents();
        return test::overScreen(screen, dialog.grab().toImage());
    }
};

TEST_F(ScreensRenderTest, EventoSelecao)
{
    // This view is pictured through backdrop(), the grab of the main window, not grabbed on its
    // own.
    TTicketEventoSelecaoView *view = ShowEventoSelecao();
    {
        const QImage screen = backdrop();
        EXPECT_TRUE(screen.save(pictureName(QStringLiteral("evento-selecao"))));
        expectTouchableAndWhole(*view);
        expectHeadersWhole(*view->GrdEventos());
        expectCellsWhole(*view->GrdEventos(), {TEventosTmp::EVE_DT_INICIO, TEventosTmp::EVE_HR_INICIO});
        // Rows must be at least 80 px high, and the button that the delegate draws inside cell (0,
        // 0) must be 48 px high and as wide as "Selecionar".
        EXPECT_GE(view->GrdEventos()->rowHeight(0), 80);
        const QRect button = TGridButtonDelegate::buttonRect(view->GrdEventos()->cellRect(0, 0));
        EXPECT_GE(button.height(), 48);
        EXPECT_GE(button.width(), view->GrdEventos()->fontMetrics().horizontalAdvance(QStringLiteral("Selecionar")));
    }
    // Closing every event and reloading gives the picture of the empty list; that picture is saved
    // but not checked.
    exec(QStringLiteral("UPDATE EVENTO SET EVE_SITUACAO = 'Fechado'"));
    view->LoadEventosAbertos();
    EXPECT_TRUE(backdrop().save(pictureName(QStringLiteral("evento-selecao-vazia"))));
}

TEST_F(ScreensRenderTest, Reimpressao)
{
    TTicketReimpressaoView view;
    view.show();
    view.BtnPesquisar()->click();
    // Any message the appender recorded means the search failed, and the pictures after it would
    // show nothing useful.
    ASSERT_TRUE(messages.messages().isEmpty()) << messages.texts().join(' ').toStdString();
    // Rows 1 and 2 are toggled before the grab, so the picture shows them toggled.
    view.Registro().toggle(1);
    view.Registro().toggle(2);
    {
        const QImage screen = onScreen(view, TTicketReimpressaoView::preferredSize());
        EXPECT_TRUE(screen.save(pictureName(QStringLiteral("reimpressao"))));
        expectTouchableAndWhole(view);
        expectHeadersWhole(*view.GrdRegistros());
        expectCellsWhole(*view.GrdRegistros(), {TRegistro::FVE_ID, TRegistro::FVE_VALOR});
        EXPECT_GE(view.GrdRegistros()->rowHeight(0), 48);
        const QRect button = TGridButtonDelegate::buttonRect(view.GrdRegistros()->cellRect(0, 0));
        EXPECT_GE(button.width(), view.GrdRegistros()->fontMetrics().horizontalAdvance(QStringLiteral("Selecionar")));
        EXPECT_GE(button.height(), 48);
        // The date-time editor must be wide enough for the full "00/00/0000 00:00:00" text in its
        // own font.
        EXPECT_GE(view.EdtDtHrInicial()->edit()->width(),
                  view.EdtDtHrInicial()->edit()->fontMetrics().horizontalAdvance(QStringLiteral("00/00/0000 00:00:00")));
    }
    // Clearing Registro gives the picture of the empty result.
    view.Registro().clear();
    EXPECT_TRUE(onScreen(view, TTicketReimpressaoView::preferredSize()).save(pictureName(QStringLiteral("reimpressao-vazia"))));
}

TEST_F(ScreensRenderTest, CaixaConsulta)
{
    TicketEventoSelect(3);
    // Every existing register gets a closing time before CurrentOpenCash runs.
    exec(QStringLiteral("UPDATE EQUIPAMENTO_CAIXA SET EQC_DTHR_FECHAMENTO = ?"), {QDateTime::currentDateTime()});
    TicketEquipamento::CurrentOpenCash();
    // An opening of 150 and withdrawals of 80 and 12.345,67 (1234567 cents): the wide amount tests
    // that the value column holds it.
    TicketEquipamento::CurrentCashAbertura(Currency::fromUnits(150));
    TicketEquipamento::CurrentFilterOpenCash();
    TicketEquipamento::CurrentCashRetirada(Currency::fromUnits(80));
    TicketEquipamento::CurrentCashRetirada(Currency::fromCents(1234567));

    TTicketCaixaView view;
    view.show();
    // Three movements are expected: the opening and the two withdrawals.
    ASSERT_EQ(view.CaixaItens().rowCount(), 3);
    {
        const QImage screen = onScreen(view, TTicketCaixaView::preferredSize());
        EXPECT_TRUE(screen.save(pictureName(QStringLiteral("caixa-consulta"))));
        expectTouchableAndWhole(view);
        expectHeadersWhole(*view.GrdMovimentacao());
        expectCellsWhole(*view.GrdMovimentacao(),
                         {TCaixaItens::ECI_DATAHORA, TCaixaItens::ECI_DESCRICAO, TCaixaItens::ECI_VALOR});
    }
}

} // namespace
} // namespace quil
