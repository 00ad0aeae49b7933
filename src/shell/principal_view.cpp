/*
 * Builds the main window: an MDI area over the synchronisation label, three status panels, and a
 * context menu whose entries call the command hook set for their index. A one-second timer drives
 * the clock, and a five-second timer repaints the label from m_synchronized. An application-wide
 * event filter turns a left press, held for LongPressMs without moving, into the same menu a right
 * click opens. The first show posts runFirstShow, which runs the update check, fills the title and
 * panels, then runs the sync and event-selection hooks in that order.
 */
#include "shell/principal_view.h"

#include "base/message_context.h"
#include "shell/application.h"
#include "shell/helpful.h"
#include "shell/ticket_config.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMenu>
#include <QMouseEvent>
#include <QProxyStyle>
#include <QRegularExpression>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QStyleHints>
#include <QTimer>
#include <QVBoxLayout>

namespace quil {

namespace {

// Backs instance(). Each constructor sets it, and the destructor clears it only while it still
// points at that window.
TTicketPrincipalView *principal = nullptr;

QFont tahoma(int pixelSize)
{
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(pixelSize);
    return font;
}

// Menu entries with 48 x 48 images: large targets for a finger.
class MenuStyle : public QProxyStyle {
public:
    // QMenu sizes entry icons by this metric, so rows grow tall enough for the 48-pixel images.
    int pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const override
    {
        if (metric == PM_SmallIconSize)
            return 48;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

QIcon menuImage(const QStyle &style, QStyle::StandardPixmap which)
{
    // The largest size the standard image comes in, brought to 48 x 48.
    const QPixmap large = style.standardIcon(which).pixmap(QSize(128, 128));
    // KeepAspectRatio fits the image inside 48 x 48: a 128 x 64 pixmap becomes 48 x 24, and a
    // smaller one is scaled up.
    return QIcon(large.scaled(48, 48, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void paintLabel(QLabel *label, const QColor &background, const QString &text)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::Window, background);
    palette.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(palette);
    label->setText(text);
}

} // namespace

TTicketPrincipalView::TTicketPrincipalView(QWidget *parent)
    : QMainWindow(parent)
    , m_mdiArea(new QMdiArea)
    , m_lblSync(new QLabel(QStringLiteral("...")))
    , m_popupMenu(new QMenu(this))
    , m_tmrDataHora(new QTimer(this))
    , m_timerSync(new QTimer(this))
    , m_longPress(new QTimer(this))
{
    principal = this;
    setWindowTitle(QStringLiteral("Quil | Ticket"));
    setFont(tahoma(11));
    resize(945, 430);

    m_mdiArea->setBackground(QColor(200, 205, 213));

    m_lblSync->setObjectName(QStringLiteral("LblSync"));
    m_lblSync->setFont(tahoma(13));
    m_lblSync->setFixedHeight(16);
    m_lblSync->setAlignment(Qt::AlignCenter);
    m_lblSync->setAutoFillBackground(true);

    auto *central = new QWidget;
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_mdiArea, 1);
    layout->addWidget(m_lblSync);
    setCentralWidget(central);

    buildStatusBar();
    buildMenu();

    m_tmrDataHora->setObjectName(QStringLiteral("TmrDataHora"));
    m_tmrDataHora->setInterval(1000);
    connect(m_tmrDataHora, &QTimer::timeout, this, &TTicketPrincipalView::showClock);
    m_tmrDataHora->start();

    m_timerSync->setObjectName(QStringLiteral("TimerSync"));
    m_timerSync->setInterval(5000);
    // The label reads "..." until the first tick, 5 seconds in, unless ShowSyncOk or
    // ShowSyncPending is called sooner.
    connect(m_timerSync, &QTimer::timeout, this, [this] { m_synchronized ? ShowSyncOk() : ShowSyncPending(); });
    m_timerSync->start();

    m_longPress->setObjectName(QStringLiteral("LongPress"));
    m_longPress->setSingleShot(true);
    m_longPress->setInterval(LongPressMs);
    connect(m_longPress, &QTimer::timeout, this, [this] { openMenu(m_pressPos); });
    // Installed on qApp, the filter sees presses on every widget, child windows included;
    // eventFilter keeps only those of this window.
    qApp->installEventFilter(this);
}

TTicketPrincipalView::~TTicketPrincipalView()
{
    if (principal == this)
        principal = nullptr;
}

TTicketPrincipalView *TTicketPrincipalView::instance()
{
    return principal;
}

void TTicketPrincipalView::buildStatusBar()
{
    QStatusBar *bar = statusBar();
    bar->setObjectName(QStringLiteral("StatusBar"));
    // Read from a standing operator's distance, not a desk's.
    bar->setFont(tahoma(StatusBarFontPixels));
    bar->setSizeGripEnabled(false);
    // Gives each panel a placeholder text, minimum width and stretch; only the third panel
    // stretches, taking the width the other two leave.
    const struct {
        const char *text;
        int minimum;
        int stretch;
    } panels[] = {{"DD/MM/YYYY 00:00:00", 150, 0}, {"Versão: 0.0.0.0", 110, 0}, {"", 200, 1}};
    for (int i = 0; i < 3; ++i) {
        auto *panel = new QLabel(QString::fromUtf8(panels[i].text));
        panel->setAlignment(Qt::AlignCenter);
        panel->setMinimumWidth(panels[i].minimum);
        bar->addPermanentWidget(panel, panels[i].stretch);
        m_panels[i] = panel;
    }
}

void TTicketPrincipalView::buildMenu()
{
    m_popupMenu->setObjectName(QStringLiteral("PopupMenu"));
    m_popupMenu->setFont(tahoma(16));
    auto *menuStyle = new MenuStyle;
    menuStyle->setParent(m_popupMenu);
    m_popupMenu->setStyle(menuStyle);

    // The six 48 x 48 images, in the image list's order.
    const QStyle::StandardPixmap images[] = {
        QStyle::SP_FileDialogDetailedView, // 0 sale reprint
        QStyle::SP_FileIcon,               // 1 closing reprint
        QStyle::SP_FileDialogContentsView, // 2 sales report
        QStyle::SP_BrowserReload,          // 3 synchronisation
        QStyle::SP_ArrowDown,              // 4 cash withdrawal
        QStyle::SP_FileDialogInfoView,     // 5 cash movements
    };
    // Row i must describe MenuEntry value i, because the triggered handler calls m_commands[i],
    // which setCommand fills by enum value. image indexes the images array.
    const struct {
        const char *name;
        const char *caption;
        int image;
    } entries[MenuEntryCount] = {
        {"RetiradadeCaixa1", "Retirada de Caixa", 4},
        {"ConsultaMovimentaodoCaixa1", "Consulta Movimentação do Caixa", 5},
        {"ReimpressodeFichas1", "Reimpressão de Vendas", 0},
        {"ReimpressodeFechamento1", "Reimpressão de Último Fechamento", 1},
        {"RelatriodeVendas1", "Relatório de Vendas", 2},
        {"Sincronizar1", "Sincronizar", 3},
    };
    QList<QAction *> actions;
    for (int i = 0; i < MenuEntryCount; ++i) {
        if (i > 0)
            m_popupMenu->addSeparator();
        QAction *action = m_popupMenu->addAction(QString::fromUtf8(entries[i].caption));
        action->setObjectName(QLatin1String(entries[i].name));
        actions << action;
        // The command is looked up when the entry is triggered, so setCommand still takes effect
        // after the menu is built.
        connect(action, &QAction::triggered, this, [this, i] {
            if (m_commands[i])
                m_commands[i]();
            else
                MessageContext::Show(QStringLiteral("ATENÇÃO! Esta função ainda não está disponível."), svWarn);
        });
    }
    // The images are decoded and scaled when the menu first opens: at start they would
    // only delay the first painted window.
    connect(
        m_popupMenu, &QMenu::aboutToShow, this,
        [this, actions, images, entries] {
            // Captured by value because the arrays and list are locals. SingleShotConnection drops
            // the connection after the first aboutToShow, so the icons are made once, from the
            // window's style rather than MenuStyle.
            for (int i = 0; i < MenuEntryCount; ++i)
                actions[i]->setIcon(menuImage(*style(), images[entries[i].image]));
        },
        Qt::SingleShotConnection);
}

void TTicketPrincipalView::setCommand(MenuEntry entry, std::function<void()> command)
{
    // at() throws std::out_of_range for a value outside 0 to 5.
    m_commands.at(entry) = std::move(command);
}

void TTicketPrincipalView::ShowSyncOk()
{
    paintLabel(m_lblSync, QColor(0, 128, 0), QStringLiteral("S I N C R O N I Z A Ç Ã O  O K"));
}

void TTicketPrincipalView::ShowSyncPending()
{
    paintLabel(m_lblSync, QColor(128, 0, 0), QStringLiteral("S I N C R O N I Z A Ç Ã O  P E N D E N T E"));
}

QString TTicketPrincipalView::clockText(const QDateTime &value, const QLocale &locale)
{
    const QString date = locale.toString(value.date(), QLocale::ShortFormat);
    // The comparison includes milliseconds, so the live clock at 00:00:00.250 still shows its
    // time.
    if (value.time() == QTime(0, 0))
        return date;
    // The long time without its time-zone name, as the terminal's regional settings write it.
    static const QRegularExpression zone(QStringLiteral("\\s*t+"));
    // A long format "HH:mm:ss t" loses " t" and becomes "HH:mm:ss". The regex is compiled once for
    // all calls.
    return date + u' ' + locale.toString(value.time(), locale.timeFormat(QLocale::LongFormat).remove(zone));
}

void TTicketPrincipalView::showOnScreen()
{
    // Without a screen, only showMaximized runs.
    if (QScreen *s = screen())
        setGeometry(s->availableGeometry());
    showMaximized();
}

void TTicketPrincipalView::closeEvent(QCloseEvent *event)
{
    const QString question = m_closeQuestion ? m_closeQuestion() : QString();
    // Without a hook, or with an empty question, the window closes at once. Otherwise any answer
    // but reYes keeps it open.
    if (!question.isEmpty() && MessageContext::Question(question, reNo) != reYes) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

void TTicketPrincipalView::showClock()
{
    m_panels[0]->setText(clockText(QDateTime::currentDateTime()));
}

void TTicketPrincipalView::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // The time from the first frame on, not the placeholder until the first tick.
    showClock();
    // Every show refreshes the clock, but m_shown lets the first-show steps run only once.
    if (m_shown)
        return;
    m_shown = true;
    // After the window is on screen, so that what the steps open comes on top of it.
    QMetaObject::invokeMethod(this, &TTicketPrincipalView::runFirstShow, Qt::QueuedConnection);
}

void TTicketPrincipalView::runFirstShow()
{
    try {
        if (m_steps.CheckUpdate && !m_steps.CheckUpdate())
            return;
        setWindowTitle(TicketConfig().AppName() + QStringLiteral(" | Quil | Ticket"));
        m_panels[1]->setText(VersionText(QCoreApplication::applicationFilePath()));
        m_panels[2]->setText(TicketConfig().StatusBar());
        if (m_steps.RefreshSyncState)
            m_steps.RefreshSyncState();
        if (m_steps.ShowEventoSelecao)
            m_steps.ShowEventoSelecao();
    } catch (const std::exception &e) {
        ShowUnhandledError(e);
    }
}

void TTicketPrincipalView::openMenu(const QPoint &globalPos)
{
    // Stopping the timer keeps a right click during a held press from opening the menu a second
    // time at timeout.
    m_longPress->stop();
    m_popupMenu->popup(globalPos);
}

void TTicketPrincipalView::contextMenuEvent(QContextMenuEvent *event)
{
    openMenu(event->globalPos());
}

bool TTicketPrincipalView::eventFilter(QObject *watched, QEvent *event)
{
    // A long press anywhere in this window (a child window included) opens the menu.
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *widget = qobject_cast<QWidget *>(watched);
        auto *mouse = static_cast<QMouseEvent *>(event);
        // Left button only, since a right click already opens the menu. window() == this accepts
        // presses in MDI children and rejects other top-level windows.
        if (widget && widget->window() == this && mouse->button() == Qt::LeftButton) {
            m_pressPos = mouse->globalPosition().toPoint();
            m_longPress->start();
        }
        break;
    }
    case QEvent::MouseMove:
        // A press at (100, 100) moved to (104, 103) has a Manhattan length of 7. With a drag
        // distance of 10 the press still counts; past that distance the timer stops.
        if (m_longPress->isActive()
            && (static_cast<QMouseEvent *>(event)->globalPosition().toPoint() - m_pressPos).manhattanLength()
                > QGuiApplication::styleHints()->startDragDistance())
            m_longPress->stop();
        break;
    case QEvent::MouseButtonRelease:
        m_longPress->stop();
        break;
    default:
        break;
    }
    // No event is consumed, so the press still reaches its widget.
    return QMainWindow::eventFilter(watched, event);
}

} // namespace quil
