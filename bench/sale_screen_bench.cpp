// The sale screen at the stand: the time from a tap to the repainted screen for plus on a
// row, a digit of the payment keypad (the change recomputed) and "Voltar", at a catalogue of
// 60 fichas, in a 1024 x 768 main window under the offscreen platform. Goal: one frame
// (16 ms) each. The taps of a typical sale (three fichas, cash with change, printing on)
// from idle back to idle are counted in the "taps" counter of BM_TypicalSaleTaps (goal: 8).
// The reprint window's "Localizar" over a day of 3,000 tickets, until the list is painted.
#include "compare.h"

#include "base/app_paths.h"
#include "base/date_time_edit.h"
#include "base/grid_view.h"
#include "base/message_context.h"
#include "base/sql_connection.h"
#include "platform/printers.h"
#include "shell/principal_view.h"
#include "shell/ticket_config.h"
#include "ticket/sale/venda_ctr.h"
#include "ticket/sale/reimpressao_view.h"
#include "ticket/sale/venda_view.h"
#include "ticket/store/evento.h"
#include "ticket/store/ticket_database.h"
#include "tools/ticket_admin.h"

#include <QApplication>
#include <QFile>
#include <QLocale>
#include <QMdiArea>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <benchmark/benchmark.h>
#include <log4cplus/logger.h>

#include <memory>
#include <string>

using namespace quil;

namespace {

constexpr int Fichas = 60;

// Messages would stop a benchmark; none is expected, each one is counted.
class CountingAppender : public TQuilBaseMessageAppender {
public:
    void Append(const TMessage &) override { ++messages; }
    void Append(TQuestion &question) override
    {
        ++messages;
        question.Response = reNo;
    }
    QString GetTitle() const override { return QStringLiteral("Quil | Ticket"); }
    static inline int messages = 0;
};

// A demo terminal whose first event sells 60 fichas, its register open, and the sale window
// of that event maximised in a 1024 x 768 main window. Tickets go nowhere but are marked
// printed, so the whole printing path runs but the printer job.
class Screen {
public:
    Screen()
    {
        m_printer = Printers::find(QStringLiteral("QuilPDF"));
        if (m_printer.isEmpty() && !Printers::installed().isEmpty())
            m_printer = Printers::installed().first();
        AppPaths::setDir(m_dir.path());
        DemoTicketFolder(m_dir.path(), m_printer);
        SqlConnection &db = TicketConnection();
        const qint64 evento = db.asInteger(QStringLiteral("SELECT MIN(EVE_ID) FROM EVENTO"));
        // The sale window leaves out a ficha without a price (a courtesy) on a paying terminal.
        const qint64 present = db.asInteger(
            QStringLiteral("SELECT COUNT(*) FROM FICHA WHERE FIC_EVE_ID = ? AND FIC_EXCLUIDO = 0 AND FIC_VALOR > 0"),
            {evento});
        for (qint64 i = present; i < Fichas; ++i)
            db.execute(QStringLiteral("INSERT INTO FICHA (FIC_ID, FIC_EVE_ID, FIC_NUMERO, FIC_DESCRICAO, FIC_VALOR,"
                                      " FIC_EXCLUIDO) VALUES (?, ?, ?, ?, ?, 0)"),
                       {1000 + i, evento, 100 + i, QStringLiteral("Ficha %1").arg(i), Currency::fromCents(250 + 50 * i)});
        db.execute(QStringLiteral("INSERT INTO EQUIPAMENTO_CAIXA (EQC_ID, EQC_EQP_ID, EQC_EVE_ID, EQC_DTHR_ABERTURA,"
                                  " EQC_ONLINE) SELECT 1, EQP_ID, ?, '2026-01-01 08:00:00.000', 0 FROM EQUIPAMENTO"),
                   {evento});
        db.execute(QStringLiteral("UPDATE EQUIPAMENTO SET EQP_CAIXA_SITUACAO = 'Aberto'"));
        TicketEventoSelect(evento);

        MessageContext::RegisterAppender([] { return std::make_shared<CountingAppender>(); });
        m_principal.resize(1024, 768);
        m_principal.show();
        m_view = TTicketVendaView::ShowVenda(*m_principal.mdiArea());
        TicketPrintOutput out;
        out.tickets = [](const QString &, std::span<const Impressao> tickets, const QMarginsF &,
                         const std::function<void(const Impressao &)> &onPrinted) {
            for (const Impressao &t : tickets)
                onPrinted(t);
            return 1;
        };
        out.receipt = [](const QString &, std::span<const ComprovanteRow>, const QMarginsF &) {};
        m_view->VendaCTR().setPrintOutput(out);
        settle();
        m_shown = m_view->VendaCTR().FichaTmp().rowCount();
    }
    ~Screen() { CloseTicketConnection(); }

    QString printer() const { return m_printer; }
    int shown() const { return m_shown; }
    TTicketVendaView &view() { return *m_view; }

    // Everything the tap caused, painted.
    static void settle()
    {
        QCoreApplication::sendPostedEvents();
        QApplication::processEvents();
    }

    void tap(QWidget *button)
    {
        QTest::mouseClick(button, Qt::LeftButton);
        settle();
    }

    void tapRow(int row, TTicketVendaView::FichasColumn column)
    {
        QTableView *grid = m_view->GrdFichas();
        const QModelIndex index = grid->model()->index(row, column);
        grid->scrollTo(index);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(index).center());
        settle();
    }

private:
    QTemporaryDir m_dir;
    QString m_printer;
    TTicketPrincipalView m_principal;
    TTicketVendaView *m_view = nullptr;
    int m_shown = 0;
};

// Made at first use; closed by main while the application still exists.
std::unique_ptr<Screen> theScreen;

Screen &screen()
{
    if (!theScreen)
        theScreen = std::make_unique<Screen>();
    return *theScreen;
}

bool ready(benchmark::State &state)
{
    if (screen().printer().isEmpty()) {
        state.SkipWithError("no installed printer (scripts/cups-setup)");
        return false;
    }
    if (screen().shown() != Fichas) {
        state.SkipWithError(("the sale window shows " + std::to_string(screen().shown()) + " fichas, not "
                             + std::to_string(Fichas))
                                .c_str());
        return false;
    }
    return true;
}

// Back to idle, then a new sale on the list.
void toListing(Screen &s)
{
    TTicketVendaView &v = s.view();
    while (v.state() != TTicketVendaView::State::Ocioso)
        s.tap(v.BtnVoltar());
    s.tap(v.BtnIniciar());
}

void BM_TapPlusOnARow(benchmark::State &state)
{
    if (!ready(state))
        return;
    Screen &s = screen();
    toListing(s);
    int row = 0;
    for (auto _ : state) {
        s.tapRow(row, TTicketVendaView::ColAdicionar);
        row = (row + 1) % 6; // the rows in sight
    }
}
BENCHMARK(BM_TapPlusOnARow)->Unit(benchmark::kMillisecond);

void BM_TapPaymentDigit(benchmark::State &state)
{
    if (!ready(state))
        return;
    Screen &s = screen();
    toListing(s);
    s.tapRow(0, TTicketVendaView::ColAdicionar);
    s.tap(s.view().BtnFinalizar());
    int digits = 0;
    for (auto _ : state) {
        s.tap(s.view().Keypad()->digitButton(digits % 10));
        if (++digits % 6 == 0) {
            state.PauseTiming();
            s.tap(s.view().Keypad()->clearButton());
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_TapPaymentDigit)->Unit(benchmark::kMillisecond);

void BM_TapVoltarFromPayment(benchmark::State &state)
{
    if (!ready(state))
        return;
    Screen &s = screen();
    toListing(s);
    s.tapRow(0, TTicketVendaView::ColAdicionar);
    for (auto _ : state) {
        state.PauseTiming();
        s.tap(s.view().BtnFinalizar());
        state.ResumeTiming();
        s.tap(s.view().BtnVoltar());
    }
}
BENCHMARK(BM_TapVoltarFromPayment)->Unit(benchmark::kMillisecond);

// Counts every tap on the sale window while it lives.
class TapCounter : public QObject {
public:
    explicit TapCounter(QWidget &window) : m_window(window) { qApp->installEventFilter(this); }
    ~TapCounter() override { qApp->removeEventFilter(this); }
    int taps = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonPress) {
            auto *widget = qobject_cast<QWidget *>(watched);
            if (widget && (widget == &m_window || m_window.isAncestorOf(widget)))
                ++taps;
        }
        return false;
    }

private:
    QWidget &m_window;
};

// Idle, three different fichas, cash paid with a 50 note (change due), printing on, idle.
void BM_TypicalSaleTaps(benchmark::State &state)
{
    if (!ready(state))
        return;
    Screen &s = screen();
    TTicketVendaView &v = s.view();
    while (v.state() != TTicketVendaView::State::Ocioso)
        s.tap(v.BtnVoltar());
    int taps = 0;
    for (auto _ : state) {
        TapCounter counter(v);
        s.tap(v.BtnIniciar());
        for (int row : {0, 1, 2})
            s.tapRow(row, TTicketVendaView::ColAdicionar);
        s.tap(v.BtnFinalizar());
        s.tap(v.Keypad()->digitButton(5));
        s.tap(v.Keypad()->digitButton(0));
        s.tap(v.BtnImprimir());
        taps = counter.taps;
        if (v.state() != TTicketVendaView::State::Ocioso || v.ValorTroco() != Currency()) {
            state.SkipWithError("the sale did not end in idle");
            return;
        }
    }
    state.counters["taps"] = taps;
    state.counters["messages"] = CountingAppender::messages;
}
BENCHMARK(BM_TypicalSaleTaps)->Unit(benchmark::kMillisecond)->Iterations(20);

// "Localizar" of the reprint window over a day of 3,000 tickets, until the list is painted.
void BM_LocalizarReimpressao(benchmark::State &state)
{
    if (!ready(state))
        return;
    const QDate day(2026, 1, 2);
    static const bool sold = [&] {
        SqlConnection &db = TicketConnection();
        Transaction tx(db);
        const qint64 ficha = db.asInteger(
            QStringLiteral("SELECT MIN(FIC_ID) FROM FICHA WHERE FIC_EVE_ID = (SELECT MIN(EVE_ID) FROM EVENTO)"));
        const QDateTime start(day, QTime(8, 0));
        for (int i = 0; i < 3000; ++i)
            db.execute(QStringLiteral("INSERT INTO FICHA_VENDA (FVE_ID, FVE_FIC_ID, FVE_VALOR, FVE_DTHR, FVE_EAN, FVE_ONLINE,"
                                      " FVE_IMPRESSA, FVE_EQP_ID, FVE_EQC_ID) SELECT ?, ?, 2.5, ?, ?, 0, 1, EQP_ID, 1 FROM EQUIPAMENTO"),
                       {1'000'000 + i, ficha, start.addSecs(10 * i), QStringLiteral("2026010200%1").arg(i, 8, 10, QLatin1Char('0'))});
        tx.commit();
        return true;
    }();
    TTicketReimpressaoView view;
    view.show();
    view.EdtDtHrInicial()->setValue(QDateTime(day, QTime(0, 0, 1)));
    view.EdtDtHrFinal()->setValue(QDateTime(day, QTime(23, 59, 59, 999)));
    Screen::settle();
    for (auto _ : state) {
        view.Pesquisar();
        view.GrdRegistros()->viewport()->repaint();
    }
    state.counters["rows"] = view.Registro().rowCount();
    benchmark::DoNotOptimize(sold);
}
BENCHMARK(BM_LocalizarReimpressao)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    log4cplus::Logger::getRoot().setLogLevel(log4cplus::OFF_LOG_LEVEL);
    const int status = bench::runBenchmarks(argc, argv, {}, true,
                                            {{"Tap plus on a row", "BM_TapPlusOnARow", 16},
                                             {"Tap a payment digit", "BM_TapPaymentDigit", 16},
                                             {"Tap Voltar from the payment", "BM_TapVoltarFromPayment", 16}});
    theScreen.reset();
    return status;
}
