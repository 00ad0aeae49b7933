#pragma once

#include <QDateTime>
#include <QLocale>
#include <QMainWindow>
#include <QPoint>
#include <array>
#include <functional>

class QLabel;
class QMdiArea;
class QMenu;
class QTimer;

namespace quil {

// The main window: the MDI parent of the event selection and sale windows, with the clock,
// version and status text in its status bar, the synchronisation label above it and the
// context menu of the secondary functions (right click, or a long press on the touch screen).
//
// The functions of later layers reach it as hooks that app/main.cpp wires: the steps of the
// first show and the six menu commands.
class TTicketPrincipalView : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int StatusBarFontPixels = 16;
    // The context menu's entries, in their order.
    enum MenuEntry {
        RetiradaDeCaixa,
        ConsultaMovimentacaoDoCaixa,
        ReimpressaoDeVendas,
        ReimpressaoDeUltimoFechamento,
        RelatorioDeVendas,
        Sincronizar,
    };
    static constexpr int MenuEntryCount = 6;

    // First-show steps of later layers; an empty one is skipped.
    struct FirstShowSteps {
        // Step 1: offers a newer version; false when the application is ending to install it.
        std::function<bool()> CheckUpdate;
        // Step 5: works out Synchronized from the terminal store and paints the label.
        std::function<void()> RefreshSyncState;
        // Step 6: opens the event selection window.
        std::function<void()> ShowEventoSelecao;
    };

    // How long a press must last to open the context menu.
    static constexpr int LongPressMs = 700;

    explicit TTicketPrincipalView(QWidget *parent = nullptr);
    ~TTicketPrincipalView() override;

    // The main window of the run, or null before it exists.
    static TTicketPrincipalView *instance();

    FirstShowSteps &firstShowSteps() { return m_steps; }
    // The command behind a menu entry; an entry without one tells the operator it is not there yet.
    void setCommand(MenuEntry entry, std::function<void()> command);
    // What to ask before the window closes (a sale or a cash register is open), or an
    // empty text to close without asking. Closing goes ahead only on Yes.
    void setCloseQuestion(std::function<QString()> question) { m_closeQuestion = std::move(question); }

    // Shows the window over the whole free area of its screen. Maximising alone needs a
    // window manager; a kiosk started straight into X has none.
    void showOnScreen();

    bool Synchronized() const { return m_synchronized; }
    // Changes the flag only; the label follows at the next tick of TimerSync, or at once
    // through ShowSyncOk / ShowSyncPending.
    void setSynchronized(bool synchronized) { m_synchronized = synchronized; }
    void ShowSyncOk();
    void ShowSyncPending();

    QMdiArea *mdiArea() const { return m_mdiArea; }
    QLabel *LblSync() const { return m_lblSync; }
    // Status panels: 0 the clock, 1 the version, 2 the status text.
    QLabel *StatusPanel(int index) const { return m_panels.at(index); }
    QMenu *PopupMenu() const { return m_popupMenu; }
    QTimer *TmrDataHora() const { return m_tmrDataHora; }
    QTimer *TimerSync() const { return m_timerSync; }
    QTimer *LongPressTimer() const { return m_longPress; }

    // The date-time as the format "c" writes it: short date, then the long time unless the
    // value is exactly midnight.
    static QString clockText(const QDateTime &value, const QLocale &locale = QLocale());

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Status panel 0: the current local date and time.
    void showClock();
    void runFirstShow();
    void openMenu(const QPoint &globalPos);
    void buildMenu();
    void buildStatusBar();

    FirstShowSteps m_steps;
    std::array<std::function<void()>, MenuEntryCount> m_commands;
    std::function<QString()> m_closeQuestion;
    bool m_synchronized = false;
    bool m_shown = false;
    QMdiArea *m_mdiArea;
    QLabel *m_lblSync;
    std::array<QLabel *, 3> m_panels{};
    QMenu *m_popupMenu;
    QTimer *m_tmrDataHora;
    QTimer *m_timerSync;
    QTimer *m_longPress;
    QPoint m_pressPos;
};

} // namespace quil
