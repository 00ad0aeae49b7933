#pragma once

#include "base/exception.h"

#include <QFont>
#include <QImage>
#include <QMarginsF>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

// A banded report as data: what prints, where, in millimetres. Layouts build a Report from
// their rows; layout() turns it into pages and the render functions paint them.
namespace quil::report {

QUIL_EXCEPTION(EReportException, Exception);

// A typeface at a size in points. Courier New is the terminal's printing face; where it is
// not installed the nearest fixed-pitch face with the same metrics stands in.
struct Font {
    double pointSize = 10;
    bool bold = false;
    QString family = QStringLiteral("Courier New");

    QFont toQFont() const;
    bool operator==(const Font &) const = default;
};

enum class Align { Left, Center, Right };

// Every box below is in millimetres from the top-left corner of its band.

// One line of plain text: cut at the box's edge, or wrapped into lines.
struct Text {
    QRectF box;
    QString text;
    Font font;
    Align align = Align::Left;
    bool wordWrap = false;
    bool grow = false; // the box grows down to hold every line
};

// Text in one font, merged into a rich-text paragraph.
struct Run {
    QString text;
    Font font;
};

// A paragraph of runs. A paragraph whose runs are empty keeps its empty line, as tall as
// its runs' fonts.
struct Paragraph {
    std::vector<Run> runs;
    Align align = Align::Left;
};

// Paragraphs wrapped at word boundaries.
struct RichText {
    QRectF box;
    std::vector<Paragraph> paragraphs;
    bool grow = true;
};

struct Picture {
    QRectF box;
    QImage image;
    bool keepAspect = false; // otherwise stretched to the box; centred both ways either way
};

// Code 128 with code sets chosen automatically. Each bar module is a whole number of device
// dots: the nominal module rounded to the device's grid, fewer dots only when the symbol
// would not fit the printable width. The bars are centred on the box and may spill past it
// sideways, never past the margins.
struct Barcode {
    QRectF box;
    QString data;
    double moduleMm = 0.275;
    std::optional<Font> textFont = std::nullopt; // the human-readable text under the bars
};

struct Line {
    QPointF from;
    QPointF to;
    double weightPt = 0.75;
    Qt::PenStyle style = Qt::SolidLine;
};

// The outline of a rectangle. One that reaches the band's bottom follows the band when it
// grows, so a frame around a growing text still encloses it.
struct Frame {
    QRectF box;
    double weightPt = 0.75;
    bool toBandBottom = false;
};

// A drawing filled in black, scaled into the box keeping its proportions and centred. It
// stays a drawing down to the device: crisp at any resolution, and on a raster device every
// dot is either black or white, as a thermal printer prints it.
struct Shape {
    QRectF box;
    QPainterPath path;
};

using Element = std::variant<Text, RichText, Picture, Barcode, Line, Frame, Shape>;

// A horizontal strip of the page. It is at least heightMm tall and grows to hold what its
// elements grew to; an element that grows pushes down the elements that start below it.
struct Band {
    double heightMm = 0;
    std::vector<Element> elements;

    bool isEmpty() const { return heightMm <= 0 && elements.empty(); }
};

// One data row of a grouped report: its header, detail bands and footer.
struct Group {
    Band header;
    std::vector<Band> details;
    Band footer;
};

struct PageSetup {
    QSizeF paperMm;
    QMarginsF marginsMm; // left, top, right, bottom
    // Roll paper: the paper height is the least a page gets. A page grows to hold its
    // content instead of breaking a band over a cut, and every page of a document gets the
    // height of the tallest (in whole millimetres), so a print run has one paper size.
    bool rollPaper = false;
};

struct PageInfo {
    int number = 1; // 1-based
    int count = 1;
};

struct Report {
    QString name; // document and print job name
    PageSetup page;
    Band title; // once, at the top of the first page
    std::vector<Group> groups;
    bool newPagePerGroup = false; // every group after the first starts a page
    Band summary; // once, after the last group
    // Bands at the top and the bottom of every page; they get the page's number and the
    // document's page count and do not grow.
    std::function<Band(PageInfo)> pageHeader;
    std::function<Band(PageInfo)> pageFooter;
};

} // namespace quil::report
