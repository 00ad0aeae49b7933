#pragma once

#include "base/report/barcode.h"
#include "base/report/report.h"

#include <QImage>
#include <QLineF>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <cstddef>
#include <optional>
#include <variant>
#include <vector>

// A report laid out into pages: every item at its place on the paper, in millimetres from the
// paper's top-left corner. Text is measured once, unhinted, so the pages paint the same on
// any device.
namespace quil::report {

struct TextItem {
    QPointF baseline; // start of the text on its baseline
    QString text;
    Font font;
    std::optional<QRectF> clip; // set when the text runs past its box
    bool startsParagraph = false;
};

struct PictureItem {
    QRectF rect;
    QImage image;
};

struct BarcodeItem {
    QRectF box;
    Code128 code;
    double moduleMm = 0;
    std::optional<Font> textFont;
    double minX = 0; // the printable width the bars may spread over
    double maxX = 0;
};

struct LineItem {
    QLineF line;
    double weightPt = 0;
    Qt::PenStyle style = Qt::SolidLine;
};

struct FrameItem {
    QRectF rect;
    double weightPt = 0;
};

// The shape's path mapped onto rect (its bounding box on the paper).
struct ShapeItem {
    QRectF rect;
    QPainterPath path;
};

using Item = std::variant<TextItem, PictureItem, BarcodeItem, LineItem, FrameItem, ShapeItem>;

struct Page {
    QSizeF sizeMm;
    QRectF printableMm;
    std::vector<Item> items;
    std::vector<std::size_t> groups; // the groups whose header band lies on this page

    // The page's text in placement order, one line per paragraph.
    QString text() const;
};

struct Document {
    QString name;
    std::vector<Page> pages;
};

// The width of text set on one line in font, in millimetres, as the layout measures it.
double textWidth(const Font &font, const QString &text);

// Lays a report out into pages. EReportException when a barcode cannot be encoded.
Document layout(const Report &report);

} // namespace quil::report
