#pragma once

#include <QAbstractScrollArea>
#include <QIcon>
#include <QPersistentModelIndex>
#include <QStyledItemDelegate>
#include <QTableView>
#include <vector>

namespace quil {

// Scroll bars a finger can hit (bar and arrows 48 px across) and a list that a finger drags
// (kinetic scrolling); a tap still reaches the cell at once.
void MakeTouchScrolling(QAbstractScrollArea *area);
constexpr int TouchScrollBarExtent = 48;

// Draws a cell's text whole: wrapped over the lines the cell holds and, when that is not
// enough, in a smaller font, never cut. For names that tell similar products apart.
class TFitTextDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The font, no larger than `font`, in which `text` wrapped at word boundaries fits `rect`.
    static QFont fittedFont(const QFont &font, const QRect &rect, const QString &text);
    // The room the text has inside a cell.
    static QRect textRect(const QRect &cell) { return cell.adjusted(6, 2, -6, -2); }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

// A read-only grid for a finger: no editing, no sorting, tall rows, columns fitted to the
// width, and a text in the middle while it has no rows.
class TQuilGridView : public QTableView {
    Q_OBJECT
public:
    // A column's width at design size and the least it may shrink to.
    struct ColumnWidth {
        int design;
        int minimum;
    };

    explicit TQuilGridView(QWidget *parent = nullptr);

    void setEmptyText(const QString &text);
    const QString &emptyText() const { return m_emptyText; }

    // Shares the width among the columns in proportion to their design widths, none below
    // its minimum; hidden columns get nothing. One entry per model column.
    void setColumnWidths(std::vector<ColumnWidth> widths);
    // Every row at least this high; taller when a row's text wraps (rowsGrowWithText).
    void setMinimumRowHeight(int pixels);
    void setRowsGrowWithText(bool grow);

    // Where the cell of the row and column is, in the viewport (for clicks on its button).
    QRect cellRect(int row, int column) const { return visualRect(model()->index(row, column)); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void fitColumns();
    void fitRows();

    QString m_emptyText;
    std::vector<ColumnWidth> m_widths;
    int m_rowHeight = 48;
    bool m_rowsGrow = false;
};

// A column of buttons: each cell shows one push button; pressing and releasing on it emits
// clicked() with the cell's index. The hint is the button's tooltip.
class TGridButtonDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    TGridButtonDelegate(const QString &text, const QIcon &icon, const QString &hint, QObject *parent = nullptr);

    // The button inside a cell: the cell less a small margin.
    static QRect buttonRect(const QRect &cell);
    // Captions in a large grid font stay at a size a button holds.
    static constexpr int MaxButtonFontPixels = 22;
    static QFont buttonFont(const QFont &cellFont);
    // The least width of a cell that shows the whole button.
    int minimumWidth(const QFont &cellFont) const;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

signals:
    void clicked(const QModelIndex &index);

private:
    QString m_text;
    QIcon m_icon;
    QString m_hint;
    QPersistentModelIndex m_pressed;
};

} // namespace quil
