/*
 * Drives the event selection window against a test store. It checks which open events the window
 * lists and how, and the start-date rule that decides whether tapping an event selects it and
 * opens the sale window. It also checks the logo taken from the settings. setInicio writes an
 * event's start date and hour, and currentEvento reads back the selected event, 0 when none.
 */
#include "ticket/sale/evento_selecao_view.h"

#include "sale_windows_fixture.h"
#include "shell/helpful.h"
#include "ticket/sale/venda_view.h"
#include "ticket/store/evento.h"

#include <QLabel>
#include <QPointer>
#include <gtest/gtest.h>
#include <optional>

namespace quil {
namespace {

class EventoSelecaoTest : public test::SaleWindowsTest {
protected:
    void setInicio(qint64 eventoId, const SqlValue &inicio, const SqlValue &hora = {})
    {
        exec(QStringLiteral("UPDATE EVENTO SET EVE_DT_INICIO = ?, EVE_HR_INICIO = ? WHERE EVE_ID = ?"),
             {inicio, hora, eventoId});
    }
    static qint64 currentEvento() { return TicketEventoInstance().Persistence().EventoEVE_ID.asLargeInt(); }
};

TEST_F(EventoSelecaoTest, ListsTheOpenEventsNewestFirst)
{
    // Event 7 is closed and event 8 has S as its fifth argument; neither may be listed, leaving 9,
    // 6 and 4 in that order.
    addEvento(4, QStringLiteral("Rodeio"));
    addEvento(9, QStringLiteral("Festa da Uva"));
    addEvento(6, QStringLiteral("Feira"));
    addEvento(7, QStringLiteral("Encerrado"), 0, QStringLiteral("Fechado"));
    addEvento(8, QStringLiteral("Retirado"), 0, QStringLiteral("Aberto"), QStringLiteral("S"));
    setInicio(9, QDate(2031, 5, 20), QTime(19, 30));
    // Event 6 gets an SQL null start and event 4 the empty-date value; both must show as empty
    // cells.
    setInicio(6, SqlValue());
    setInicio(4, NullDate());

    TTicketEventoSelecaoView *view = ShowEventoSelecao();
    ASSERT_TRUE(view);
    EXPECT_EQ(FindEventoSelecaoForm(), view);
    EXPECT_TRUE(view->subWindow()->isMaximized());
    EXPECT_EQ(view->windowTitle(), QStringLiteral("Seleção de Evento"));
    const TEventosTmp &eventos = view->EventosTmp();
    ASSERT_EQ(eventos.rowCount(), 3);
    const auto cell = [&](int row, int column) { return eventos.index(row, column).data().toString(); };
    EXPECT_EQ(cell(0, TEventosTmp::EVE_NOME), QStringLiteral("Festa da Uva"));
    EXPECT_EQ(cell(0, TEventosTmp::EVE_DT_INICIO), QStringLiteral("20/05/2031"));
    EXPECT_EQ(cell(0, TEventosTmp::EVE_HR_INICIO), QStringLiteral("19:30"));
    EXPECT_EQ(cell(1, TEventosTmp::EVE_NOME), QStringLiteral("Feira"));
    EXPECT_EQ(cell(1, TEventosTmp::EVE_DT_INICIO), QString()) << "no start date";
    EXPECT_EQ(cell(2, TEventosTmp::EVE_NOME), QStringLiteral("Rodeio"));
    EXPECT_EQ(cell(2, TEventosTmp::EVE_DT_INICIO), QString()) << "the empty-date value";
    EXPECT_EQ(cell(2, TEventosTmp::EVE_HR_INICIO), QString());
    for (int c = 0; c < TEventosTmp::ColumnCount; ++c)
        EXPECT_EQ(eventos.headerData(c, Qt::Horizontal).toString(),
                  (QStringList{"Selecione", "Evento", "Data Início", "Hora Início"}).at(c));

    // A second launch brings the same window forward; a reload follows the store.
    exec(QStringLiteral("UPDATE EVENTO SET EVE_SITUACAO = 'Fechado'"));
    // A second ShowEventoSelecao must return the window already open rather than a new one.
    EXPECT_EQ(ShowEventoSelecao(), view);
    view->LoadEventosAbertos();
    EXPECT_EQ(eventos.rowCount(), 0);
    EXPECT_EQ(view->GrdEventos()->emptyText(), QStringLiteral("<Não existem dados para exibir>"));
}

TEST_F(EventoSelecaoTest, StartDateMustLieWithinADayOfToday)
{
    const QDate today = QDate::currentDate();
    const struct {
        std::optional<int> days; // start relative to today; none: no start date
        bool chosen;
    } cases[] = {{-2, false}, {-1, true}, {0, true}, {1, true}, {2, false}, {40, false}, {std::nullopt, true}};
    // Each case adds an event with a higher id and expects it in the first row, so the newest
    // event is listed first.
    qint64 id = 100;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.days ? *c.days : 999);
        messages.clear();
        // Clearing the selection first lets a refused case check that currentEvento() stays 0.
        TicketEventoSelect(0);
        ++id;
        addEvento(id, QStringLiteral("Evento %1").arg(id));
        setInicio(id, c.days ? SqlValue(today.addDays(*c.days)) : SqlValue());

        // QPointer turns null once the window is deleted, which is how the closed selection is
        // detected.
        QPointer<TTicketEventoSelecaoView> view = ShowEventoSelecao();
        ASSERT_EQ(view->EventosTmp().row(0).EVE_ID, id);
        tapCell(view->GrdEventos(), 0);
        settle();
        if (c.chosen) {
            EXPECT_TRUE(messages.messages().isEmpty());
            EXPECT_EQ(currentEvento(), id);
            EXPECT_TRUE(view.isNull()) << "the selection closes itself";
            ASSERT_TRUE(TTicketVendaView::FindVendaForm());
            EXPECT_TRUE(TTicketVendaView::FindVendaForm()->subWindow()->isMaximized());
            EXPECT_EQ(principal.mdiArea()->activeSubWindow(), TTicketVendaView::FindVendaForm()->subWindow());
        } else {
            ASSERT_EQ(messages.messages().size(), 1);
            EXPECT_EQ(messages.messages().at(0).Text,
                      QStringLiteral("ATENÇÃO! A data de início do evento não confere com a data atual. "
                                     "Impossível continuar."));
            EXPECT_EQ(messages.messages().at(0).Severity, svWarn);
            EXPECT_FALSE(view.isNull());
            EXPECT_EQ(currentEvento(), 0);
        }
        if (view)
            view->close();
        settle();
    }
    // However many events were chosen, one sale window.
    int vendas = 0;
    for (QMdiSubWindow *sub : principal.mdiArea()->subWindowList())
        vendas += qobject_cast<TTicketVendaView *>(sub->widget()) != nullptr;
    EXPECT_EQ(vendas, 1);
}

TEST(EventoSelecaoRule, CountsWholeDaysFromTheStartOfToday)
{
    // Whole days are counted from 00:00 of 2024-03-10 and may be at most 1. 03-11 23:59 is 47 h 59
    // min ahead, one day, and 03-08 23:00 is 25 h back, one day. 03-12 00:00 and 03-08 00:00 are
    // both 48 h away, two days. An invalid date time passes.
    const QDate today(2024, 3, 10);
    const struct {
        QDateTime inicio;
        bool ok;
    } cases[] = {
        {QDateTime(QDate(2024, 3, 11), QTime(23, 59)), true}, // 1 day and a fraction
        {QDateTime(QDate(2024, 3, 12), QTime(0, 0)), false},
        {QDateTime(QDate(2024, 3, 8), QTime(23, 0)), true}, // 1 day and an hour back
        {QDateTime(QDate(2024, 3, 8), QTime(0, 0)), false},
        {QDateTime(), true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TTicketEventoSelecaoView::DataInicioConfere(c.inicio, today), c.ok) << c.inicio.toString().toStdString();
}

TEST_F(EventoSelecaoTest, ShowsTheSettingsLogo)
{
    // The middle pixel, 60,20, of this 120 by 40 dark blue image must come back dark blue from the
    // label.
    QImage logo(120, 40, QImage::Format_RGB32);
    logo.fill(Qt::darkBlue);
    ASSERT_TRUE(logo.save(terminal.file(QStringLiteral("logo.png"))));
    settings("Ticket.AppLogo=logo.png\r\n");
    addEvento(1);
    TTicketEventoSelecaoView *view = ShowEventoSelecao();
    ASSERT_FALSE(view->ImgLogo()->pixmap().isNull());
    EXPECT_EQ(view->ImgLogo()->pixmap().toImage().pixelColor(60, 20), QColor(Qt::darkBlue));

    // Closing the first window lets the next ShowEventoSelecao build a new one that reads the
    // changed setting.
    view->close();
    settle();
    settings("Ticket.AppLogo=falta.png\r\n");
    EXPECT_TRUE(ShowEventoSelecao()->ImgLogo()->pixmap().isNull()) << "a missing file shows no logo";
}

} // namespace
} // namespace quil
