/*
 * Widgets for finger use. A proxy style and a QScroller give scroll areas wide bars and drag
 * scrolling. TQuilGridView shares its viewport width among its columns on every resize and then
 * refits wrapped rows. TFitTextDelegate shrinks the font until a cell's text fits.
 * TGridButtonDelegate draws a push button per cell and tracks the held cell itself, emitting
 * clicked only for a press and a release on the same button.
 */
#include "base/grid_view.h"

#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QScrollBar>
#include <QScroller>
#include <QStyleFactory>
#include <QToolTip>

namespace quil {

namespace {

// The application's look with scroll bars (and their arrows) a finger's width across.
class TouchScrollBarStyle : public QProxyStyle {
public:
    // Wraps a new instance of the application's current style, looked up by name, so everything
    // but the scroll bar metrics looks as before.
    TouchScrollBarStyle()
        : QProxyStyle(QStyleFactory::create(QApplication::style()->name()))
    {
    }
    int pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const override
    {
        if (metric == PM_ScrollBarExtent)
            return TouchScrollBarExtent;
        // The slider's least length is also 48 px, so even a long list keeps a thumb that a finger
        // can hit.
        if (metric == PM_ScrollBarSliderMin)
            return TouchScrollBarExtent;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

} // namespace

void MakeTouchScrolling(QAbstractScrollArea *area)
{
    for (QScrollBar *bar : {area->verticalScrollBar(), area->horizontalScrollBar()}) {
        // Each bar gets its own style object, parented to the bar so that it is deleted with it,
        // since setStyle takes no ownership.
        auto *style = new TouchScrollBarStyle;
        style->setParent(bar);
        bar->setStyle(style);
    }
    QScroller::grabGesture(area->viewport(), QScroller::LeftMouseButtonGesture);
    QScroller *scroller = QScroller::scroller(area->viewport());
    QScrollerProperties properties = scroller->scrollerProperties();
    // A press goes to the cell at once (a tap on a plus button must not wait); only a drag scrolls.
    properties.setScrollMetric(QScrollerProperties::MousePressEventDelay, 0);
    // Overshoot is kept small when dragging vertically and is turned off horizontally.
    properties.setScrollMetric(QScrollerProperties::OvershootDragResistanceFactor, 0.2);
    properties.setScrollMetric(QScrollerProperties::OvershootScrollDistanceFactor, 0.1);
    properties.setScrollMetric(QScrollerProperties::HorizontalOvershootPolicy,
                               QVariant::fromValue(QScrollerProperties::OvershootAlwaysOff));
    scroller->setScrollerProperties(properties);
}

QFont TFitTextDelegate::fittedFont(const QFont &font, const QRect &rect, const QString &text)
{
    QFont fitted = font;
    // A font set in points has no pixel size, so the pixel size it resolves to is used as the
    // starting point.
    const int start = font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize();
    for (int size = start; size >= 8; --size) {
        fitted.setPixelSize(size);
        const QFontMetrics metrics(fitted);
        // The height limit is far beyond any cell, so the rectangle gives the height the wrapped
        // text really needs.
        const QRect needed = metrics.boundingRect(QRect(0, 0, rect.width(), 100000), Qt::TextWordWrap, text);
        // A word wider than the cell would be broken inside: that is a cut too.
        bool wordsFit = true;
        for (const QString &word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            wordsFit = wordsFit && metrics.horizontalAdvance(word) <= rect.width();
        // The first size, counting down one pixel at a time, at which each word fits the width and
        // the wrapped lines fit the height. If none fits down to 8 px, the 8 px font is returned.
        if (wordsFit && needed.height() <= rect.height())
            return fitted;
    }
    return fitted;
}

void TFitTextDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QString text = opt.text;
    // The style draws the background, the selection and the focus with no text, so only the fitted
    // text drawn below appears.
    opt.text.clear();
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    const QRect room = textRect(option.rect);
    painter->save();
    painter->setFont(fittedFont(opt.font, room, text));
    const QVariant foreground = index.data(Qt::ForegroundRole);
    // A colour the model gives for the cell wins over the palette's text colour.
    painter->setPen(foreground.canConvert<QBrush>() ? foreground.value<QBrush>().color()
                                                    : opt.palette.color(QPalette::Text));
    painter->drawText(room, int(opt.displayAlignment) | Qt::TextWordWrap, text);
    painter->restore();
}

TQuilGridView::TQuilGridView(QWidget *parent)
    : QTableView(parent)
{
    setEditTriggers(NoEditTriggers);
    setSortingEnabled(false);
    setSelectionMode(NoSelection);
    setFocusPolicy(Qt::StrongFocus);
    setWordWrap(false);
    setHorizontalScrollMode(ScrollPerPixel);
    setVerticalScrollMode(ScrollPerPixel);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // m_rowHeight already holds its default of 48 here, because members are initialised before the
    // body runs.
    verticalHeader()->setDefaultSectionSize(m_rowHeight);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setSectionsMovable(false);
    horizontalHeader()->setSectionsClickable(false);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setMinimumSectionSize(20);
    MakeTouchScrolling(this);
}

void TQuilGridView::setEmptyText(const QString &text)
{
    m_emptyText = text;
    viewport()->update();
}

void TQuilGridView::setColumnWidths(std::vector<ColumnWidth> widths)
{
    m_widths = std::move(widths);
    fitColumns();
}

void TQuilGridView::setMinimumRowHeight(int pixels)
{
    m_rowHeight = pixels;
    verticalHeader()->setMinimumSectionSize(pixels);
    // The default sets the height of fixed rows. The minimum is the floor when rows are resized to
    // their contents.
    verticalHeader()->setDefaultSectionSize(pixels);
    fitRows();
}

void TQuilGridView::setRowsGrowWithText(bool grow)
{
    m_rowsGrow = grow;
    setWordWrap(grow);
    // Connects only if a model is set at the time of the call. UniqueConnection stops repeated
    // calls from connecting twice. When growth is turned off again, fitRows does nothing.
    if (grow && model()) {
        // Rows are measured when new rows arrive and when the columns change width; a
        // change of colour (a reprint row toggled) measures nothing.
        connect(model(), &QAbstractItemModel::modelReset, this, &TQuilGridView::fitRows, Qt::UniqueConnection);
    }
    fitRows();
}

void TQuilGridView::fitColumns()
{
    if (!model() || m_widths.empty())
        return;
    // Entries beyond the model's columns are ignored, and model columns without an entry are left
    // alone.
    const int columns = std::min(int(m_widths.size()), model()->columnCount());
    // Columns share the width by their design widths; one that would fall below its
    // minimum keeps the minimum and the others share what is left, until all fit.
    std::vector<bool> pinned(size_t(columns), false);
    std::vector<int> widths(size_t(columns), 0);
    const int available = viewport()->width();
    // A new pass runs only after a new column is pinned, so there are at most as many passes as
    // columns plus one.
    for (bool again = true; again;) {
        again = false;
        int left = available;
        int designLeft = 0;
        for (int c = 0; c < columns; ++c) {
            if (isColumnHidden(c))
                continue;
            if (pinned[c])
                left -= m_widths[c].minimum;
            else
                designLeft += m_widths[c].design;
        }
        for (int c = 0; c < columns; ++c) {
            if (isColumnHidden(c))
                continue;
            if (pinned[c]) {
                widths[c] = m_widths[c].minimum;
                continue;
            }
            // qint64 keeps design times width from overflowing. Example: 600 px, designs 100, 300
            // and 200, minimums 150, 100 and 100. Column 0 first gets 100, below 150, so it is
            // pinned. The next pass shares 450 px over designs totalling 500, giving 270 and 180.
            // If the minimums exceed the width, left is clamped to 0 and each column pins.
            widths[c] = designLeft > 0 ? int(qint64(m_widths[c].design) * std::max(left, 0) / designLeft) : 0;
            if (widths[c] < m_widths[c].minimum) {
                pinned[c] = true;
                again = true;
            }
        }
    }
    // Three equal designs over 100 px get 33 each, so the last column is widened to 34. If the
    // minimums exceed the width, used is larger and nothing is taken back.
    int used = 0;
    int last = -1;
    for (int c = 0; c < columns; ++c) {
        if (isColumnHidden(c))
            continue;
        setColumnWidth(c, widths[c]);
        used += widths[c];
        last = c;
    }
    // Rounding leaves a few pixels: the last column takes them, so the rows end at the edge.
    if (last >= 0 && used < available)
        setColumnWidth(last, columnWidth(last) + available - used);
    // Rows are measured after the widths are set, because wrapped text needs more lines in a
    // narrower column.
    fitRows();
}

void TQuilGridView::fitRows()
{
    if (m_rowsGrow && model())
        resizeRowsToContents();
}

void TQuilGridView::paintEvent(QPaintEvent *event)
{
    QTableView::paintEvent(event);
    // Drawn over the empty viewport, after the table has painted, while there is no model or the
    // model has no rows.
    if (m_emptyText.isEmpty() || (model() && model()->rowCount() > 0))
        return;
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::Disabled, QPalette::Text));
    painter.drawText(viewport()->rect().adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap, m_emptyText);
}

void TQuilGridView::resizeEvent(QResizeEvent *event)
{
    QTableView::resizeEvent(event);
    // The viewport width is what the columns share, so each resize shares it again.
    fitColumns();
}

TGridButtonDelegate::TGridButtonDelegate(const QString &text, const QIcon &icon, const QString &hint, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_text(text)
    , m_icon(icon)
    , m_hint(hint)
{
}

QRect TGridButtonDelegate::buttonRect(const QRect &cell)
{
    return cell.adjusted(4, 4, -4, -4);
}

void TGridButtonDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();

    // The cell's own background (a selected reprint row is green behind its button too).
    const QVariant background = index.data(Qt::BackgroundRole);
    if (background.canConvert<QBrush>())
        painter->fillRect(option.rect, background.value<QBrush>());

    QStyleOptionButton button;
    button.rect = buttonRect(option.rect);
    button.text = m_text;
    button.icon = m_icon;
    // In a 48 px row the button is 40 px high and the icon 28 px. The icon never exceeds 32 px.
    const int iconSide = std::min(32, button.rect.height() - 12);
    button.iconSize = QSize(iconSide, iconSide);
    button.fontMetrics = QFontMetrics(buttonFont(option.font));
    button.palette = option.palette;
    // Only the cell whose press is being held draws its button pressed.
    button.state = QStyle::State_Enabled | (m_pressed == index ? QStyle::State_Sunken : QStyle::State_Raised);
    painter->save();
    painter->setFont(buttonFont(option.font));
    style->drawControl(QStyle::CE_PushButton, &button, painter, widget);
    painter->restore();
}

QFont TGridButtonDelegate::buttonFont(const QFont &cellFont)
{
    QFont font = cellFont;
    if (font.pixelSize() > MaxButtonFontPixels)
        font.setPixelSize(MaxButtonFontPixels);
    return font;
}

int TGridButtonDelegate::minimumWidth(const QFont &cellFont) const
{
    const int text = QFontMetrics(buttonFont(cellFont)).horizontalAdvance(m_text);
    // The width of the caption, plus 36 px for an icon, 8 px of cell margin and 24 px of button
    // padding.
    return text + (m_icon.isNull() ? 0 : 36) + 2 * 4 + 24;
}

QSize TGridButtonDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return {minimumWidth(option.font), 48};
}

bool TGridButtonDelegate::editorEvent(QEvent *event, QAbstractItemModel *, const QStyleOptionViewItem &option,
                                      const QModelIndex &index)
{
    const auto repaint = [&] {
        if (option.widget)
            const_cast<QWidget *>(option.widget)->update(option.rect);
    };
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // A press outside the button, or with another mouse button, is left to the view.
        if (mouse->button() != Qt::LeftButton || !buttonRect(option.rect).contains(mouse->position().toPoint()))
            return false;
        m_pressed = index;
        repaint();
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // A persistent index of a removed row is invalid and never equals a live index, so that
        // release emits nothing.
        const bool onButton = m_pressed == index && buttonRect(option.rect).contains(mouse->position().toPoint());
        const bool wasPressed = m_pressed.isValid();
        m_pressed = QPersistentModelIndex();
        repaint();
        if (onButton)
            emit clicked(index);
        // Any release ends the press and repaints. It is consumed only when a press was pending.
        return wasPressed;
    }
    default:
        return false;
    }
}

bool TGridButtonDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                    const QModelIndex &index)
{
    // With a hint set, the tooltip is always the hint. Without one, the base delegate shows the
    // cell's own tooltip.
    if (event->type() == QEvent::ToolTip && !m_hint.isEmpty()) {
        QToolTip::showText(event->globalPos(), m_hint, view);
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

} // namespace quil
