/*
 * Builds and runs the sale screen, an MDI child with a menu strip across the top. While idle it
 * shows a logo and a hint; during a sale it shows a stacked page that is either the fichas list or
 * the payment page. applyState moves the screen between four states (Ocioso, Listagem, Pagamento,
 * Finalizando) and decides which pages and buttons show and which are enabled. Operator actions
 * run through guarded, so their errors end up in the error box. Two FichaGridModel grids read the
 * controller's single sale table, and its change signals drive updateTotals. concluirVenda
 * records, prints and announces a finished sale.
 */
#include "ticket/sale/venda_view.h"

#include "ticket/sale/app_logo.h"
#include "ticket/sale/keypad.h"

#include "base/grid_view.h"
#include "base/message_context.h"
#include "base/notice.h"
#include "base/sql_connection.h"
#include "platform/printers.h"
#include "shell/application.h"
#include "shell/preloader.h"
#include "shell/principal_view.h"
#include "shell/ticket_config.h"
#include "ticket/reports/relatorio_ctr.h"
#include "ticket/sale/valor_view.h"
#include "ticket/sale/venda_ctr.h"
#include "ticket/store/equipamento.h"
#include "ticket/store/evento.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QPersistentModelIndex>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyleOptionButton>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace quil {

namespace {

// Shared colours: green for the total and for a highlighted quantity, brown for the change, yellow
// for the amount paid.
const QColor Verde(0, 128, 0);
const QColor Marrom(128, 0, 0);
const QColor Amarelo(255, 255, 0);

// Runs an operator's action; an error reaches the operator in the error box instead of
// leaving the screen half-way.
template <class Work>
void guarded(Work &&work)
{
    try {
        work();
    } catch (const std::exception &e) {
        ShowUnhandledError(e);
    }
}

void warn(const QString &text)
{
    MessageContext::Show(text, svWarn);
}

void warn(const char *text)
{
    warn(QString::fromUtf8(text));
}

void markPending()
{
    // Marks the main window as not synchronized, so the recorded data is seen as still to be sent.
    // With no main window, nothing is marked.
    if (TTicketPrincipalView *principal = TTicketPrincipalView::instance())
        principal->setSynchronized(false);
}

qint64 currentEventoId()
{
    const TTicketEventoDAO &dao = TicketEventoInstance().Persistence();
    // 0 means no event is loaded; RefreshFichas then empties the sale table.
    return dao.Evento.isEmpty() ? 0 : dao.EventoEVE_ID.asLargeInt();
}

// The menu strip's glyphs, drawn for the light silver look.
enum class Glyph { Voltar, Iniciar, Finalizar, Imprimir, Sair, AbrirCaixa, FecharCaixa };

// Each glyph is drawn on a transparent 96×96 pixmap with one round-capped pen in a dark blue. The
// menu buttons show it at 44×44.
QIcon glyph(Glyph kind)
{
    QPixmap pixmap(96, 96);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink(44, 62, 92);
    p.setPen(QPen(ink, 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    // Draws the register body shared by the open and close glyphs: a filled rounded box with a
    // slot line. The brush is reset afterwards, so the shapes drawn next stay unfilled.
    const auto drawer = [&](const QColor &fill) {
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(12, 48, 72, 36), 6, 6);
        p.drawLine(QPointF(36, 66), QPointF(60, 66));
        p.setBrush(Qt::NoBrush);
    };
    switch (kind) {
    case Glyph::Voltar:
        p.drawPolyline(QPolygonF({QPointF(44, 20), QPointF(16, 48), QPointF(44, 76)}));
        p.drawLine(QPointF(18, 48), QPointF(82, 48));
        break;
    case Glyph::Iniciar:
        p.setBrush(Verde);
        p.drawPolygon(QPolygonF({QPointF(28, 16), QPointF(80, 48), QPointF(28, 80)}));
        break;
    case Glyph::Finalizar:
        p.setBrush(QColor(170, 214, 160));
        p.drawRoundedRect(QRectF(8, 24, 80, 48), 6, 6);
        p.drawEllipse(QPointF(48, 48), 12, 12);
        break;
    case Glyph::Imprimir:
        p.setBrush(Qt::white);
        p.drawRect(QRectF(28, 10, 40, 30));
        p.setBrush(QColor(200, 205, 213));
        p.drawRoundedRect(QRectF(10, 38, 76, 32), 6, 6);
        p.setBrush(Qt::white);
        p.drawRect(QRectF(28, 58, 40, 28));
        break;
    case Glyph::Sair: {
        p.setPen(QPen(Marrom, 7, Qt::SolidLine, Qt::RoundCap));
        // Qt arcs are given in sixteenths of a degree. Starting at 130° and sweeping −260° leaves
        // a 100° gap at the top, where the vertical line stands.
        p.drawArc(QRectF(16, 18, 64, 64), 130 * 16, -260 * 16);
        p.drawLine(QPointF(48, 10), QPointF(48, 46));
        break;
    }
    case Glyph::AbrirCaixa:
        drawer(QColor(170, 214, 160));
        p.drawPolyline(QPolygonF({QPointF(34, 26), QPointF(48, 10), QPointF(62, 26)}));
        p.drawLine(QPointF(48, 12), QPointF(48, 40));
        break;
    case Glyph::FecharCaixa:
        drawer(QColor(230, 180, 170));
        p.drawArc(QRectF(36, 6, 24, 28), 0, 180 * 16);
        p.setBrush(ink);
        p.drawRect(QRectF(32, 20, 32, 22));
        break;
    }
    return QIcon(pixmap);
}

// The sale table as one of the screen's grids shows it: a choice of its columns, plus the
// minus and plus button columns, upper-case descriptions, amounts in reais, every cell bold
// and, in the fichas list, the quantity of a ficha in the sale white on green.
class FichaGridModel : public QAbstractTableModel {
public:
    // Negative ids mark the two button columns, which the sale table does not have. The test
    // column < 0 in data picks them out.
    static constexpr int Diminuir = -1;
    static constexpr int Adicionar = -2;

    FichaGridModel(TFichaTmp &source, std::vector<int> columns, bool highlightQtde, const QFont &font,
                   QObject *parent)
        : QAbstractTableModel(parent), m_source(source), m_columns(std::move(columns)), m_highlight(highlightQtde)
        , m_font(font)
    {
        // Each structural change of the source is forwarded as a full reset of this model: a
        // reset, a new order, inserted rows or removed rows. Both grids then rebuild from the
        // source.
        connect(&source, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
        connect(&source, &QAbstractItemModel::modelReset, this, [this] { endResetModel(); });
        connect(&source, &QAbstractItemModel::layoutAboutToBeChanged, this, [this] { beginResetModel(); });
        connect(&source, &QAbstractItemModel::layoutChanged, this, [this] { endResetModel(); });
        connect(&source, &QAbstractItemModel::rowsAboutToBeInserted, this, [this] { beginResetModel(); });
        connect(&source, &QAbstractItemModel::rowsInserted, this, [this] { endResetModel(); });
        connect(&source, &QAbstractItemModel::rowsAboutToBeRemoved, this, [this] { beginResetModel(); });
        connect(&source, &QAbstractItemModel::rowsRemoved, this, [this] { endResetModel(); });
        // A change in the source is widened to every column of this model for the affected rows,
        // because this model's column numbers differ from the source's.
        connect(&source, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex &from, const QModelIndex &to) {
            Q_EMIT dataChanged(index(from.row(), 0), index(to.row(), columnCount() - 1));
        });
    }

    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : m_source.rowCount(); }
    int columnCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : int(m_columns.size());
    }

    QVariant data(const QModelIndex &index, int role) const override
    {
        // A row past the source's end gives an empty value instead of reading beyond the table.
        if (!index.isValid() || index.row() >= m_source.rowCount())
            return {};
        const int column = m_columns.at(size_t(index.column()));
        const FichaTmpRow &row = m_source.row(index.row());
        // Only the fichas list highlights, and only the quantity cell of a ficha with at least one
        // unit in the sale.
        const bool inSale = m_highlight && column == TFichaTmp::FIC_QTDE && row.FIC_QTDE > 0;
        switch (role) {
        case Qt::DisplayRole:
            switch (column) {
            case Diminuir: return QStringLiteral("−");
            case Adicionar: return QStringLiteral("+");
            // Trimming drops the spaces that LoadEventoFichas pads the descriptions with.
            case TFichaTmp::FIC_DESCRICAO: return row.FIC_DESCRICAO.trimmed().toUpper();
            case TFichaTmp::FIC_VALOR: return formatMoney(row.FIC_VALOR);
            case TFichaTmp::FIC_TOTAL: return formatMoney(row.FIC_TOTAL);
            case TFichaTmp::FIC_QTDE: return row.FIC_QTDE;
            // Columns without their own formatting fall back to the source model's own text.
            default: return m_source.data(m_source.index(index.row(), column), role);
            }
            return {};
        case Qt::FontRole: return m_font;
        case Qt::TextAlignmentRole:
            if (column == TFichaTmp::FIC_DESCRICAO)
                return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
            // The test column < 0 catches the minus and plus columns, which are centred like the
            // quantity.
            if (column == TFichaTmp::FIC_QTDE || column < 0)
                return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
            return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
        case Qt::BackgroundRole: return inSale ? QVariant(QBrush(Verde)) : QVariant();
        case Qt::ForegroundRole: return inSale ? QVariant(QBrush(Qt::white)) : QVariant();
        default: return {};
        }
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || section < 0 || section >= columnCount())
            return {};
        const int column = m_columns.at(size_t(section));
        if (role == Qt::DisplayRole)
            return column < 0 ? QVariant(QString()) : m_source.headerData(column, orientation, role);
        return {};
    }

    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        // Cells are enabled but never selectable or editable, so a tap neither selects a row nor
        // opens an editor.
        return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
    }

private:
    TFichaTmp &m_source;
    std::vector<int> m_columns;
    bool m_highlight;
    QFont m_font;
};

// The minus and plus buttons of the fichas list, drawn in their cells; a tap is the grid's
// click on the cell, and the button shows pressed while the finger is down.
class ButtonDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionButton button;
        // The bevel is inset 8 px on each side of the cell. The sign is drawn over it at 44 px
        // bold, in the palette's button text colour.
        button.rect = option.rect.adjusted(8, 8, -8, -8);
        button.text = index.data().toString();
        // Only the cell recorded at the last press draws sunken; every other cell draws raised.
        button.state = QStyle::State_Enabled
            | (QPersistentModelIndex(index) == m_pressed ? QStyle::State_Sunken : QStyle::State_Raised);
        QFont font = option.font;
        font.setPixelSize(44);
        font.setBold(true);
        painter->save();
        painter->setFont(font);
        button.fontMetrics = QFontMetrics(font);
        const QWidget *widget = option.widget;
        QStyle *style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_PushButtonBevel, &button, painter, widget);
        painter->setPen(option.palette.color(QPalette::ButtonText));
        painter->drawText(button.rect, Qt::AlignCenter, button.text);
        painter->restore();
    }

    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override
    {
        // The pressed cell is kept from press until release. The list repaints on its pressed
        // signal, connected in buildListagem, so the sunken look shows at once.
        if (event->type() == QEvent::MouseButtonPress)
            m_pressed = index;
        else if (event->type() == QEvent::MouseButtonRelease)
            m_pressed = QPersistentModelIndex();
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    }

private:
    QPersistentModelIndex m_pressed;
};

QTableView *makeGrid(QAbstractItemModel *model, int rowHeight, int headerPixelSize)
{
    // Both grids share this setup. They take no focus, no selection and no editing, so the window
    // keeps the keyboard and a tap has no effect of its own.
    auto *grid = new QTableView;
    grid->setModel(model);
    grid->setFocusPolicy(Qt::NoFocus);
    grid->setSelectionMode(QAbstractItemView::NoSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid->setWordWrap(false);
    grid->setTextElideMode(Qt::ElideRight);
    grid->verticalHeader()->hide();
    grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid->verticalHeader()->setDefaultSectionSize(rowHeight);
    grid->horizontalHeader()->setFont(pixelFont(grid->font(), headerPixelSize));
    grid->horizontalHeader()->setHighlightSections(false);
    grid->horizontalHeader()->setSectionsClickable(false);
    // A finger drags the list, or the bar and its arrows, wide enough to hit.
    MakeTouchScrolling(grid);
    // The name tells similar fichas apart: it shows whole, over two lines or smaller.
    grid->setItemDelegateForColumn(0, new TFitTextDelegate(grid));
    return grid;
}

QLabel *makeDisplay(const QString &name, int pixelSize, const QColor &background, const QColor &text,
                    const QFont &base)
{
    auto *label = new QLabel;
    label->setObjectName(name);
    label->setFont(pixelFont(base, pixelSize));
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The box is 24 px taller than its font's pixel size, and the amount sits right-aligned with
    // 12 px of side padding.
    label->setMinimumHeight(pixelSize + 24);
    label->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border: 1px solid #8c929c; padding: 0 12px; }")
                             .arg(background.name(), text.name()));
    return label;
}

QLabel *makeCaption(const QString &text, int pixelSize, const QFont &base)
{
    auto *label = new QLabel(text);
    label->setFont(pixelFont(base, pixelSize));
    return label;
}

} // namespace

TTicketVendaView::TTicketVendaView(QMdiArea *area)
    : TTicketBaseMDIChildView(area)
    , m_vendaCTR(std::make_unique<TTicketVendaCTR>())
    , m_relatorioCTR(std::make_unique<TTicketRelatorioCTR>())
    , m_btnVoltar(new QToolButton)
    , m_btnIniciar(new QToolButton)
    , m_btnFinalizar(new QToolButton)
    , m_btnImprimir(new QToolButton)
    , m_btnSair(new QToolButton)
    , m_btnFecharCaixa(new QToolButton)
    , m_btnAbrirCaixa(new QToolButton)
    , m_imgLogoCentro(new QLabel)
    , m_lblDica(new QLabel)
    , m_pcVenda(new QStackedWidget)
{
    setWindowTitle(QStringLiteral("Realização de Venda"));
    setObjectName(QStringLiteral("TTicketVendaView"));
    // The window itself takes the typing of a physical keyboard: its buttons and grids never
    // take the focus.
    setFocusPolicy(Qt::StrongFocus);
    buildMenu();

    m_imgLogoCentro->setObjectName(QStringLiteral("ImgLogoCentro"));
    m_imgLogoCentro->setAlignment(Qt::AlignCenter);
    m_imgLogoCentro->setFont(pixelFont(font(), 40));
    m_imgLogoCentro->setStyleSheet(QStringLiteral("QLabel { color: #5c6f8c; }"));
    m_imgLogoCentro->setWordWrap(true);
    m_lblDica->setObjectName(QStringLiteral("LblDica"));
    m_lblDica->setAlignment(Qt::AlignCenter);
    m_lblDica->setFont(pixelFont(font(), 24, false));

    m_pcVenda->setObjectName(QStringLiteral("PcVenda"));
    // The list is the first page and the payment page the second; applyState chooses between them
    // by widget, not by index.
    m_pcVenda->addWidget(buildListagem());
    m_pcVenda->addWidget(buildFinalizacao());

    auto *menu = new QWidget;
    menu->setObjectName(QStringLiteral("TcMenu"));
    menu->setFixedHeight(100);
    menu->setAutoFillBackground(true);
    QPalette menuPalette = menu->palette();
    menuPalette.setColor(QPalette::Window, QColor(214, 219, 227));
    menu->setPalette(menuPalette);
    auto *menuLayout = new QHBoxLayout(menu);
    menuLayout->setContentsMargins(7, 7, 7, 7);
    menuLayout->setSpacing(6);
    menuLayout->addWidget(m_btnVoltar);
    menuLayout->addSpacing(24);
    menuLayout->addWidget(m_btnIniciar);
    menuLayout->addWidget(m_btnFinalizar);
    menuLayout->addWidget(m_btnImprimir);
    menuLayout->addStretch(1);
    menuLayout->addWidget(m_btnAbrirCaixa);
    menuLayout->addWidget(m_btnFecharCaixa);
    menuLayout->addWidget(m_btnSair);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(menu);
    // While idle, the logo takes three parts of the height to the hint's one, and the stacked page
    // is hidden.
    layout->addWidget(m_imgLogoCentro, 3);
    layout->addWidget(m_lblDica, 1);
    layout->addWidget(m_pcVenda, 1);

    // Any change of the sale table, whether a quantity, a reset or a new order, redraws all four
    // amount displays.
    connect(&m_vendaCTR->FichaTmp(), &QAbstractItemModel::dataChanged, this, [this] { updateTotals(); });
    connect(&m_vendaCTR->FichaTmp(), &QAbstractItemModel::modelReset, this, [this] { updateTotals(); });
    connect(&m_vendaCTR->FichaTmp(), &QAbstractItemModel::layoutChanged, this, [this] { updateTotals(); });
    // The register state is read again each time this window becomes the active MDI child.
    connect(area, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow *window) {
        if (window && window == subWindow())
            guarded([this] { RefreshCaixa(); });
    });

    // The fichas load before the first applyState, so its comparison with the current event finds
    // them already loaded. RefreshCaixa comes after it to set the register buttons and the hint
    // from the real register state.
    guarded([this] { RefreshFichas(); });
    applyState(State::Ocioso);
    guarded([this] { RefreshCaixa(); });
}

TTicketVendaView::~TTicketVendaView() = default;

void TTicketVendaView::buildMenu()
{
    struct MenuButton {
        QToolButton *button;
        const char *name;
        const char *caption;
        Glyph glyph;
        int width;
    };
    // The two register buttons are 140 px wide for their two-word captions; the others are 115 px.
    const MenuButton buttons[] = {
        {m_btnVoltar, "BtnVoltar", "Voltar", Glyph::Voltar, 115},
        {m_btnIniciar, "BtnIniciar", "Iniciar", Glyph::Iniciar, 115},
        {m_btnFinalizar, "BtnFinalizar", "Finalizar", Glyph::Finalizar, 115},
        {m_btnImprimir, "BtnImprimir", "Imprimir", Glyph::Imprimir, 115},
        {m_btnSair, "BtnSair", "Sair", Glyph::Sair, 115},
        {m_btnFecharCaixa, "BtnFecharCaixa", "Fechar Caixa", Glyph::FecharCaixa, 140},
        {m_btnAbrirCaixa, "BtnAbrirCaixa", "Abrir Caixa", Glyph::AbrirCaixa, 140},
    };
    const QFont font = pixelFont(this->font(), 19, false);
    for (const MenuButton &s : buttons) {
        s.button->setObjectName(QString::fromLatin1(s.name));
        s.button->setText(QString::fromUtf8(s.caption));
        s.button->setIcon(glyph(s.glyph));
        s.button->setIconSize(QSize(44, 44));
        s.button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        s.button->setFixedSize(s.width, 86);
        s.button->setFont(font);
        // No menu button takes the focus, so Enter and Esc keep reaching the window's
        // keyPressEvent.
        s.button->setFocusPolicy(Qt::NoFocus);
    }
    connect(m_btnVoltar, &QToolButton::clicked, this, [this] { guarded([this] { voltar(); }); });
    connect(m_btnIniciar, &QToolButton::clicked, this, [this] { guarded([this] { iniciar(); }); });
    connect(m_btnFinalizar, &QToolButton::clicked, this, [this] { guarded([this] { finalizar(); }); });
    connect(m_btnImprimir, &QToolButton::clicked, this, [this] { guarded([this] { imprimir(); }); });
    connect(m_btnSair, &QToolButton::clicked, this, [this] { guarded([this] { sair(); }); });
    connect(m_btnFecharCaixa, &QToolButton::clicked, this, [this] { guarded([this] { fecharCaixa(); }); });
    connect(m_btnAbrirCaixa, &QToolButton::clicked, this, [this] { guarded([this] { abrirCaixa(); }); });
}

QWidget *TTicketVendaView::buildListagem()
{
    m_tabListagem = new QWidget;
    m_tabListagem->setObjectName(QStringLiteral("TabListagem"));
    TFichaTmp &tmp = m_vendaCTR->FichaTmp();
    // The list columns run: description, price, minus, quantity, plus, total. The Col constants
    // used below index this order and must match it.
    auto *model = new FichaGridModel(tmp,
                                     {TFichaTmp::FIC_DESCRICAO, TFichaTmp::FIC_VALOR, FichaGridModel::Diminuir,
                                      TFichaTmp::FIC_QTDE, FichaGridModel::Adicionar, TFichaTmp::FIC_TOTAL},
                                     true, pixelFont(font(), 29), this);
    m_grdFichas = makeGrid(model, 85, 21);
    m_grdFichas->setObjectName(QStringLiteral("GrdFichas"));
    m_grdFichas->setFont(pixelFont(font(), 29));
    // A long description takes the row's second line on a narrow screen.
    m_grdFichas->setWordWrap(true);
    // One delegate serves both button columns, so only one cell at a time can show pressed.
    auto *buttons = new ButtonDelegate(m_grdFichas);
    m_grdFichas->setItemDelegateForColumn(ColDiminuir, buttons);
    m_grdFichas->setItemDelegateForColumn(ColAdicionar, buttons);
    QHeaderView *header = m_grdFichas->horizontalHeader();
    header->setMinimumSectionSize(60);
    // Every column has a fixed width except the description, which stretches.
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setSectionResizeMode(ColDescricao, QHeaderView::Stretch);
    // Sized for "R$ 999,99" at the list's font; the description takes what is left.
    header->resizeSection(ColValor, 180);
    header->resizeSection(ColDiminuir, 110);
    header->resizeSection(ColQtde, 90);
    header->resizeSection(ColAdicionar, 110);
    header->resizeSection(ColTotal, 190);
    // A tap counts when the finger goes down, and a quick second tap is a second unit, not
    // a double click.
    m_grdFichas->viewport()->installEventFilter(this);
    // A press repaints the viewport, so the delegate's pressed look shows at once.
    connect(m_grdFichas, &QTableView::pressed, m_grdFichas->viewport(), qOverload<>(&QWidget::update));

    auto *strip = new QWidget;
    strip->setObjectName(QStringLiteral("TotalStrip"));
    auto *stripLayout = new QHBoxLayout(strip);
    stripLayout->setContentsMargins(8, 6, 8, 6);
    auto *caption = makeCaption(QStringLiteral("T O T A L"), 27, font());
    caption->setAlignment(Qt::AlignCenter);
    m_edtTotalGeral = makeDisplay(QStringLiteral("EdtTotalGeral"), 32, Verde, Qt::white, font());
    m_edtTotalGeral->setMinimumWidth(260);
    stripLayout->addWidget(caption, 1);
    stripLayout->addWidget(m_edtTotalGeral);

    auto *layout = new QVBoxLayout(m_tabListagem);
    layout->setContentsMargins(6, 6, 6, 0);
    layout->setSpacing(0);
    layout->addWidget(m_grdFichas, 1);
    layout->addWidget(strip);
    return m_tabListagem;
}

QWidget *TTicketVendaView::buildFinalizacao()
{
    m_tabFinalizacao = new QWidget;
    m_tabFinalizacao->setObjectName(QStringLiteral("TabFinalizacao"));
    TFichaTmp &tmp = m_vendaCTR->FichaTmp();
    auto *model = new FichaGridModel(
        tmp, {TFichaTmp::FIC_DESCRICAO, TFichaTmp::FIC_VALOR, TFichaTmp::FIC_QTDE, TFichaTmp::FIC_TOTAL}, false,
        pixelFont(font(), 21), this);
    // The payment page's grid has no button columns, so the plain indexes 0 to 3 size its
    // description, price, quantity and total.
    m_grdItens = makeGrid(model, 80, 18);
    m_grdItens->setObjectName(QStringLiteral("GrdItens"));
    m_grdItens->setFont(pixelFont(font(), 21));
    QHeaderView *header = m_grdItens->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    header->resizeSection(1, 130);
    header->resizeSection(2, 80);
    header->resizeSection(3, 140);

    // The amount due, the amount paid and the change are the largest figures of the page.
    constexpr int amountPx = 46;
    m_edtValorTotal = makeDisplay(QStringLiteral("EdtValorTotal"), amountPx, Verde, Qt::white, font());
    m_edtValorTroco = makeDisplay(QStringLiteral("EdtValorTroco"), amountPx, Marrom, Qt::white, font());
    m_edtValorPago = makeDisplay(QStringLiteral("EdtValorPago"), amountPx, Amarelo, Qt::black, font());
    m_keypad = new TKeypad(TKeypad::Kind::Amount);
    m_keypad->setObjectName(QStringLiteral("TecladoPago"));

    auto *amounts = new QGridLayout;
    amounts->setHorizontalSpacing(10);
    amounts->setVerticalSpacing(2);
    amounts->addWidget(makeCaption(QStringLiteral("VALOR TOTAL"), 22, font()), 0, 0);
    amounts->addWidget(makeCaption(QStringLiteral("VALOR TROCO"), 22, font()), 0, 1);
    amounts->addWidget(m_edtValorTotal, 1, 0);
    amounts->addWidget(m_edtValorTroco, 1, 1);

    auto *left = new QVBoxLayout;
    left->setSpacing(6);
    left->addLayout(amounts);
    left->addSpacing(6);
    left->addWidget(makeCaption(QStringLiteral("ITENS VENDIDOS"), 22, font()));
    left->addWidget(m_grdItens, 1);

    auto *right = new QVBoxLayout;
    right->setSpacing(6);
    right->addWidget(makeCaption(QStringLiteral("VALOR PAGO"), 22, font()));
    right->addWidget(m_edtValorPago);
    right->addSpacing(4);
    right->addWidget(m_keypad, 1);

    auto *layout = new QHBoxLayout(m_tabFinalizacao);
    layout->setContentsMargins(10, 8, 10, 10);
    layout->setSpacing(14);
    layout->addLayout(left, 5);
    layout->addLayout(right, 2);

    // Each digit updates both the entry and the controller's amount paid and change, then redraws
    // every display. A comma only changes the entry.
    connect(m_keypad, &TKeypad::digitPressed, this, [this](int d) {
        m_pago.digit(d);
        m_vendaCTR->InformarValorPago(m_pago.value());
        updateTotals();
    });
    connect(m_keypad, &TKeypad::commaPressed, this, [this] { m_pago.comma(); });
    // C clears the entry and the controller's amount paid and change together, so the change reads
    // 0 instead of minus the total.
    connect(m_keypad, &TKeypad::clearPressed, this, [this] {
        limparPagamento();
        updateTotals();
    });
    return m_tabFinalizacao;
}

TTicketVendaView *TTicketVendaView::ShowVenda(QMdiArea &area)
{
    TTicketVendaView *view = ShowChildView<TTicketVendaView>(area, [&] { return new TTicketVendaView(&area); });
    // Whether reused or newly created, the window is maximized. An idle view whose event differs
    // from the current one reloads its fichas; a sale in progress keeps its table.
    view->subWindow()->showMaximized();
    if (view->m_state == State::Ocioso && view->m_eventoId != currentEventoId())
        guarded([view] { view->RefreshFichas(); });
    return view;
}

TTicketVendaView *TTicketVendaView::ShowVenda()
{
    TTicketPrincipalView *principal = TTicketPrincipalView::instance();
    // Without a main window there is no MDI area, and nullptr is returned.
    return principal ? ShowVenda(*principal->mdiArea()) : nullptr;
}

TTicketVendaView *TTicketVendaView::FindVendaForm(const QMdiArea &area)
{
    return FindChildView<TTicketVendaView>(area);
}

TTicketVendaView *TTicketVendaView::FindVendaForm()
{
    TTicketPrincipalView *principal = TTicketPrincipalView::instance();
    return principal ? FindVendaForm(*principal->mdiArea()) : nullptr;
}

void TTicketVendaView::RefreshFichas()
{
    m_eventoId = currentEventoId();
    // With no event, the table is emptied instead of keeping another event's fichas.
    if (m_eventoId == 0) {
        m_vendaCTR->FichaTmp().clear();
    } else {
        m_vendaCTR->LoadEventoFichas(m_eventoId);
    }
    const TTicketEventoDAO &dao = TicketEventoInstance().Persistence();
    // The event name shows in the logo area only while no logo picture has been set there.
    if (m_imgLogoCentro->pixmap().isNull())
        m_imgLogoCentro->setText(dao.Evento.isEmpty() ? QString() : dao.EventoEVE_NOME.asString());
}

void TTicketVendaView::RefreshCaixa()
{
    const TTicketEquipamentoDAO &dao = TicketEquipamento::Instance().Persistence();
    // An empty equipment record gives an empty situation, which matches none of the three known
    // states.
    m_situacao = dao.Equipamento.isEmpty() ? QString() : dao.EquipamentoEQP_CAIXA_SITUACAO.asString();
    const bool aberto = m_situacao == CaixaAberto;
    // An unknown situation leaves the register buttons as they were; only the three known states
    // set them.
    if (aberto || m_situacao == CaixaDisponivel || m_situacao == CaixaFechado) {
        m_btnAbrirCaixa->setVisible(!aberto);
        m_btnAbrirCaixa->setEnabled(!aberto);
        m_btnFecharCaixa->setVisible(aberto);
        m_btnFecharCaixa->setEnabled(aberto);
        m_btnIniciar->setEnabled(aberto);
    }
    // The hint changes only while idle, the only state in which it is visible.
    if (m_state == State::Ocioso)
        m_lblDica->setText(aberto ? QStringLiteral("Toque em \"Iniciar\" para começar uma venda.")
                                  : QStringLiteral("Caixa fechado. Toque em \"Abrir Caixa\" para vender."));
}

bool TTicketVendaView::cashOpen() const
{
    return m_situacao == CaixaAberto;
}

void TTicketVendaView::applyState(State state)
{
    m_state = state;
    const bool sale = state != State::Ocioso;
    m_imgLogoCentro->setVisible(!sale);
    m_lblDica->setVisible(!sale);
    m_pcVenda->setVisible(sale);
    if (state == State::Listagem)
        m_pcVenda->setCurrentWidget(m_tabListagem);
    else if (state == State::Pagamento)
        m_pcVenda->setCurrentWidget(m_tabFinalizacao);
    m_btnIniciar->setVisible(state == State::Ocioso);
    // Iniciar needs both the idle state and an open register.
    m_btnIniciar->setEnabled(state == State::Ocioso && cashOpen());
    m_btnFinalizar->setVisible(state == State::Listagem);
    m_btnFinalizar->setEnabled(state == State::Listagem);
    m_btnImprimir->setVisible(state == State::Pagamento || state == State::Finalizando);
    // In Finalizando, Imprimir stays visible but disabled, and the whole window is disabled, so no
    // second tap can start another run.
    m_btnImprimir->setEnabled(state == State::Pagamento);
    m_btnVoltar->setEnabled(sale);
    setEnabled(state != State::Finalizando);
    // Focus returns to the window after each state change except Finalizando, so a physical
    // keyboard keeps working.
    if (state != State::Finalizando)
        setFocus();
    // Back in idle, the fichas are reloaded if the current event changed since the last load.
    if (state == State::Ocioso && m_eventoId != currentEventoId())
        guarded([this] { RefreshFichas(); });
}

Currency TTicketVendaView::ValorPago() const
{
    return m_vendaCTR->ValorPago();
}

Currency TTicketVendaView::ValorTroco() const
{
    return m_vendaCTR->ValorTroco();
}

void TTicketVendaView::limparPagamento()
{
    m_pago.clear();
    m_vendaCTR->LimparPagamento();
}

void TTicketVendaView::updateTotals()
{
    const Currency total = m_vendaCTR->ValorTotal();
    m_edtTotalGeral->setText(formatMoney(total));
    m_edtValorTotal->setText(formatMoney(total));
    // The amount paid and the change come from the controller, not from m_pago, so the displays
    // show the figures that PagamentoProblem checks.
    m_edtValorPago->setText(formatMoney(m_vendaCTR->ValorPago()));
    m_edtValorTroco->setText(formatMoney(m_vendaCTR->ValorTroco()));
}

void TTicketVendaView::showEvent(QShowEvent *event)
{
    TTicketBaseMDIChildView::showEvent(event);
    // A spontaneous show, such as a restore from minimized, skips this. Only a show made by the
    // application reloads the logo and the captions.
    if (event->spontaneous())
        return;
    guarded([this] {
        const TTicketConfig &config = TicketConfig();
        QPixmap picture = TicketAppLogo();
        if (!picture.isNull()) {
            // A picture larger than 800×400 is shrunk to fit while keeping its proportions; for
            // example, a 1600×400 logo becomes 800×200.
            if (picture.width() > 800 || picture.height() > 400)
                picture = picture.scaled(800, 400, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            m_imgLogoCentro->setPixmap(picture);
        }
        // With printing off, the last step records the sale without printing. The buttons then
        // read Pagamento and Concluir, and Concluir takes the Finalizar glyph.
        if (config.IsDisabledPrinting()) {
            m_btnImprimir->setIcon(m_btnFinalizar->icon());
            m_btnFinalizar->setText(QStringLiteral("Pagamento"));
            m_btnImprimir->setText(QStringLiteral("Concluir"));
        }
    });
}

void TTicketVendaView::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    // On the payment page the keypad gets each key first. Digits, comma and clear keys are used up
    // there before Enter and Esc are looked at.
    if (m_state == State::Pagamento && m_keypad->pressKey(key, event->text()))
        return;
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        if (m_state == State::Listagem)
            m_btnFinalizar->click();
        else if (m_state == State::Pagamento)
            m_btnImprimir->click();
        return;
    }
    // Esc acts only where Voltar is enabled, that is, during a sale.
    if (key == Qt::Key_Escape && m_btnVoltar->isEnabled()) {
        m_btnVoltar->click();
        return;
    }
    TTicketBaseMDIChildView::keyPressEvent(event);
}

bool TTicketVendaView::eventFilter(QObject *watched, QEvent *event)
{
    // Presses and double clicks on the list's viewport are caught here before the view handles
    // them.
    if (watched == m_grdFichas->viewport()
        && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        const QModelIndex index = m_grdFichas->indexAt(mouse->position().toPoint());
        // Only the left button on a minus or plus cell counts, and the tap acts on the press
        // itself.
        if (mouse->button() == Qt::LeftButton && (index.column() == ColDiminuir || index.column() == ColAdicionar)) {
            guarded([&] { tapQtde(index.row(), index.column() == ColAdicionar); });
            // A double click is swallowed after adding or removing its unit. Two quick taps
            // therefore count as two units, and the view never sees a double click.
            if (event->type() == QEvent::MouseButtonDblClick)
                return true;
        }
    }
    return TTicketBaseMDIChildView::eventFilter(watched, event);
}

void TTicketVendaView::tapQtde(int row, bool add)
{
    // Taps outside the list state are ignored.
    if (m_state != State::Listagem)
        return;
    // The tapped row is made current first, because the controller changes the quantity of the
    // current row.
    m_vendaCTR->FichaTmp().setCurrentRow(row);
    add ? m_vendaCTR->AdicionarQtde() : m_vendaCTR->RemoverQtde();
}

void TTicketVendaView::abrirCaixa()
{
    // valor stays at zero when the dialog is cancelled, which leads to the same warning as an
    // amount of 0.
    Currency valor;
    {
        TTicketValorView keypad;
        keypad.setCaption(QStringLiteral("Abertura de Caixa"));
        if (keypad.exec() == QDialog::Accepted)
            valor = keypad.Valor();
    }
    if (valor <= Currency()) {
        warn("Para continuar você deve informar um valor de abertura de caixa.");
        return;
    }
    // The register and its float stand or fall together: an open register without its
    // "Abertura" would close with a wrong balance.
    TTicketEquipamentoDAO &dao = TicketEquipamento::Instance().Persistence();
    try {
        Transaction tx(dao.Connection());
        TicketEquipamento::CurrentOpenCash();
        TicketEquipamento::CurrentCashAbertura(valor);
        tx.commit();
    } catch (...) {
        // On failure, the equipment and register recordsets are reopened from the database and the
        // buttons refreshed. The error is then rethrown to the guarded wrapper.
        dao.Equipamento.open();
        if (dao.Caixa.isActive())
            dao.Caixa.open();
        RefreshCaixa();
        throw;
    }
    // An opened register is data to send.
    markPending();
    RefreshCaixa();
    if (m_state == State::Ocioso)
        m_btnIniciar->setEnabled(cashOpen());
}

void TTicketVendaView::fecharCaixa()
{
    // A register cannot be closed while a sale is in progress.
    if (m_state != State::Ocioso) {
        warn("ATENÇÃO! Você deve concluir a venda ou voltar para o início para poder fechar o caixa!");
        return;
    }
    if (MessageContext::Question(QStringLiteral("ATENÇÃO! Tem certeza que deseja fechar o caixa?"), reNo) != reYes)
        return;
    // This guard runs whether CloseAndPrintCash returns or throws. The main window is marked
    // pending and the register buttons refreshed, and only then does any error go on to the
    // guarded call.
    struct After {
        TTicketVendaView *view;
        ~After()
        {
            markPending();
            guarded([this] { view->RefreshCaixa(); });
        }
    } after{this};
    // Closes the register even when its report fails to print; that error then shows.
    m_relatorioCTR->CloseAndPrintCash();
}

void TTicketVendaView::sair()
{
    // Exit code 0 ends the application's event loop.
    if (MessageContext::Question(QStringLiteral("ATENÇÃO! Tem certeza que sair do sistema?"), reNo) == reYes)
        QCoreApplication::exit(0);
}

void TTicketVendaView::iniciar()
{
    // The printer must be configured and installed before a sale even starts, so a sale cannot be
    // begun on a terminal that has no printer to print its tickets.
    const QString printer = TicketConfig().Printer();
    if (printer.isEmpty()) {
        warn("ATENÇÃO! A impressora não foi configurada. Impossível fazer vendas!");
        return;
    }
    if (!Printers::isInstalled(printer)) {
        warn("ATENÇÃO! A impressora informada nas configurações não existe. Impossível fazer vendas!");
        return;
    }
    // The register state is read again; a register that is no longer open leaves the screen idle.
    RefreshCaixa();
    if (!cashOpen())
        return;
    // Quantities and payment are reset before the list shows, and the list scrolls back to its
    // top.
    m_vendaCTR->InicializarFichas();
    limparPagamento();
    applyState(State::Listagem);
    updateTotals();
    m_grdFichas->scrollToTop();
}

void TTicketVendaView::finalizar()
{
    if (const QString problem = m_vendaCTR->QuantidadeProblem(); !problem.isEmpty()) {
        warn(problem);
        return;
    }
    // The quantity filter is turned on for the payment page. Its visible rows are the ones
    // Finalizar records and ValorTotal sums.
    m_vendaCTR->FichaTmp().setQtdeFilter(true);
    applyState(State::Pagamento);
    updateTotals();
}

void TTicketVendaView::voltar()
{
    // Going back from the payment page drops the filter and the payment. Going back from the list
    // ends the sale attempt, and its quantities remain until the next Iniciar resets them.
    if (m_state == State::Pagamento) {
        m_vendaCTR->FichaTmp().setQtdeFilter(false);
        limparPagamento();
        applyState(State::Listagem);
        updateTotals();
    } else if (m_state == State::Listagem) {
        applyState(State::Ocioso);
        RefreshCaixa();
    }
}

void TTicketVendaView::imprimir()
{
    if (m_state != State::Pagamento)
        return;
    if (const QString problem = m_vendaCTR->PagamentoProblem(); !problem.isEmpty()) {
        warn(problem);
        return;
    }
    // The button is disabled at once, so a second tap cannot start another run.
    m_btnImprimir->setEnabled(false);
    concluirVenda();
}

void TTicketVendaView::concluirVenda()
{
    // Finalizando disables the whole window for the length of the run.
    applyState(State::Finalizando);
    bool recorded = false;
    std::exception_ptr error;
    try {
        // Recording and printing run behind the preloader. recorded tells that Finalizar
        // completed, even if printing fails afterwards.
        RunPreloader(
            [&] {
                m_vendaCTR->Finalizar();
                recorded = true;
                if (!TicketConfig().IsDisabledPrinting())
                    m_vendaCTR->ImprimirVenda();
            },
            QStringLiteral("Finalizando..."));
    } catch (...) {
        // The error is held and not shown yet, so the screen first returns to idle.
        error = std::current_exception();
    }
    // A recorded sale is data to send, even when its tickets did not print.
    if (recorded)
        markPending();
    limparPagamento();
    applyState(State::Ocioso);
    guarded([this] { RefreshCaixa(); });
    if (error) {
        // The error is rethrown inside guarded so it shows in the error box, and no success notice
        // follows.
        guarded([&] { std::rethrow_exception(error); });
        return;
    }
    // Only the printer would otherwise tell the operator that the sale went through.
    if (TicketConfig().IsDisabledPrinting()) {
        TNotice::Show(QStringLiteral("Venda registrada"));
    } else {
        // The count is of the tickets built for this run, one per unit or, for a ficha with vias,
        // one per via.
        const qsizetype fichas = qsizetype(m_vendaCTR->ImpressaoRows().size());
        TNotice::Show(QStringLiteral("Venda registrada: %1 %2").arg(fichas).arg(fichas == 1 ? QStringLiteral("ficha impressa")
                                                                                          : QStringLiteral("fichas impressas")));
    }
}

} // namespace quil
