/*
 * Lays a report out into pages of items positioned in millimetres from the paper corner. Paginator
 * feeds the title, each group's header, details and footer, then the summary to placeBand, which
 * places every element through ElementPlacer and pushes elements down below ones that grew. Text
 * goes through LineBreaker and placeLines, measured with font metrics cached per thread against a
 * 1200 dpi image. Page header and footer bands are measured once with an empty PageInfo to reserve
 * their height, and are placed on each page only in finish, once the page count is known.
 */
#include "base/report/layout.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>
#include <utility>

namespace quil::report {

namespace {

// Text is measured on a fine grid and converted to millimetres.
constexpr double ReferenceDpi = 1200;
// About 0.0212 mm per reference dot.
constexpr double MmPerReferenceDot = 25.4 / ReferenceDpi;
// Tolerance so rounding in sums of millimetres does not force a line break, a page break or a
// clip.
constexpr double Epsilon = 1e-6;

const QFontMetricsF &metricsOf(const Font &font)
{
    // A 1x1 image whose dots per metre, 1200 / 0.0254 rounded to 47244, makes the metrics report
    // 1200 dpi values.
    static thread_local const QImage device = [] {
        QImage image(1, 1, QImage::Format_RGB32);
        const int dotsPerMeter = int(std::lround(ReferenceDpi / 0.0254));
        image.setDotsPerMeterX(dotsPerMeter);
        image.setDotsPerMeterY(dotsPerMeter);
        return image;
    }();
    // Searched linearly; entries are never removed, so the cache holds one entry per distinct font
    // used on this thread.
    static thread_local std::vector<std::pair<Font, QFontMetricsF>> cache;
    for (const auto &[key, metrics] : cache) {
        if (key == font)
            return metrics;
    }
    cache.emplace_back(font, QFontMetricsF(font.toQFont(), &device));
    return cache.back().second;
}

double advanceMm(const Font &font, const QString &text)
{
    return metricsOf(font).horizontalAdvance(text) * MmPerReferenceDot;
}

// Consecutive text of one font within a line; x is its start from the line's left edge, in
// millimetres.
struct Fragment {
    QString text;
    Font font;
    double x = 0;
};

// Ascent includes any positive leading, so the line height adds the font's line gap above the
// text.
struct TextLine {
    std::vector<Fragment> fragments;
    Align align = Align::Left;
    bool startsParagraph = false;
    double width = 0; // without trailing blanks
    double ascent = 0;
    double descent = 0;
    double height() const { return ascent + descent; }
};

// Greedy line breaking over runs of several fonts: breaks after blanks, and inside a word
// only when the word alone is wider than the line.
class LineBreaker {
public:
    // width is the box width in millimetres; with wrap false a paragraph stays on one line however
    // long.
    LineBreaker(double width, bool wrap) : m_width(width), m_wrap(wrap) {}

    // Every paragraph starts its own line, even an empty one, which still takes the height of its
    // runs' fonts.
    void add(const Paragraph &paragraph)
    {
        m_lines.push_back({});
        m_lines.back().align = paragraph.align;
        m_lines.back().startsParagraph = true;
        m_pen = 0;
        for (const Run &run : paragraph.runs) {
            includeFont(run.font);
            for (const QString &token : tokens(run.text))
                place(token, run.font);
        }
    }

    std::vector<TextLine> take() { return std::move(m_lines); }

private:
    // Each token is a word with its trailing blanks; leading blanks form a token of their own: "
    // ab c" gives "  ", "ab " and "c". Empty text gives no tokens.
    static std::vector<QString> tokens(const QString &text)
    {
        std::vector<QString> out;
        qsizetype start = 0;
        while (start < text.size()) {
            qsizetype end = start;
            while (end < text.size() && !text.at(end).isSpace())
                ++end;
            while (end < text.size() && text.at(end).isSpace())
                ++end;
            out.push_back(text.mid(start, end - start));
            start = end;
        }
        return out;
    }

    TextLine &line() { return m_lines.back(); }

    void includeFont(const Font &font)
    {
        const QFontMetricsF &metrics = metricsOf(font);
        line().ascent = std::max(line().ascent, (metrics.ascent() + std::max(0.0, metrics.leading())) * MmPerReferenceDot);
        line().descent = std::max(line().descent, metrics.descent() * MmPerReferenceDot);
    }

    void newLine(const Font &font)
    {
        const Align align = line().align;
        m_lines.push_back({});
        line().align = align;
        m_pen = 0;
        includeFont(font);
    }

    void place(QString token, const Font &font)
    {
        // Fit is checked on the trimmed word, so trailing blanks may hang past the right edge
        // without causing a break.
        const QString word = token.trimmed();
        double wordWidth = advanceMm(font, word);
        // A word never breaks away from an empty line; it is then handled by the cutting loop
        // below.
        if (m_wrap && !line().fragments.empty() && m_pen + wordWidth > m_width + Epsilon)
            newLine(font);
        // A word wider than the whole line is cut into pieces that fit.
        while (m_wrap && line().fragments.empty() && wordWidth > m_width + Epsilon && token.size() > 1) {
            qsizetype fits = 1;
            double width = advanceMm(font, token.left(1));
            while (fits < token.size()) {
                // Pieces are measured character by character, so widths between characters are
                // summed without kerning.
                const double next = width + advanceMm(font, QString(token.at(fits)));
                if (next > m_width + Epsilon)
                    break;
                width = next;
                ++fits;
            }
            append(token.left(fits), font, width, width);
            token = token.mid(fits);
            newLine(font);
            wordWidth = advanceMm(font, token.trimmed());
        }
        // The line's width ends at the word, while the pen moves past its trailing blanks.
        append(token, font, wordWidth, advanceMm(font, token));
    }

    void append(const QString &text, const Font &font, double wordWidth, double fullWidth)
    {
        auto &fragments = line().fragments;
        // Text in the same font as the last fragment joins it and keeps that fragment's x.
        if (!fragments.empty() && fragments.back().font == font)
            fragments.back().text += text;
        else
            fragments.push_back({text, font, m_pen});
        line().width = m_pen + wordWidth;
        m_pen += fullWidth;
    }

    double m_width;
    bool m_wrap;
    std::vector<TextLine> m_lines;
    double m_pen = 0; // where the next piece of the current line starts
};

// Places lines in a box; returns the height used (the box's, or more when it grows).
double placeLines(const std::vector<TextLine> &lines, const QRectF &box, bool grow, std::vector<Item> &out)
{
    // The box clips when the lines are taller than the used height or any line is wider than the
    // box; with grow, a 10 mm box holding 14 mm of lines uses 14 mm and is not clipped vertically.
    double contentHeight = 0;
    double widest = 0;
    for (const TextLine &line : lines) {
        contentHeight += line.height();
        widest = std::max(widest, line.width);
    }
    const double height = grow ? std::max(box.height(), contentHeight) : box.height();
    std::optional<QRectF> clip;
    if (contentHeight > height + Epsilon || widest > box.width() + Epsilon)
        clip = QRectF(box.left(), box.top(), box.width(), height);

    double y = box.top();
    for (const TextLine &line : lines) {
        double offset = 0;
        // A line at least as wide as the box stays left-aligned whatever its alignment.
        if (line.width < box.width()) {
            if (line.align == Align::Center)
                offset = (box.width() - line.width) / 2;
            else if (line.align == Align::Right)
                offset = box.width() - line.width;
        }
        // Only the first non-empty fragment of a line carries the paragraph start, so Page::text
        // breaks once per paragraph.
        bool startsParagraph = line.startsParagraph;
        for (const Fragment &fragment : line.fragments) {
            if (fragment.text.isEmpty())
                continue;
            // The baseline sits one line ascent below the line's top.
            out.push_back(TextItem{{box.left() + offset + fragment.x, y + line.ascent}, fragment.text, fragment.font,
                                   clip, startsParagraph});
            startsParagraph = false;
        }
        y += line.height();
    }
    return height;
}

// A Line's rectangle spans its two endpoints; element kinds without a box get an empty rectangle.
QRectF designRect(const Element &element)
{
    if (const auto *line = std::get_if<Line>(&element))
        return QRectF(line->from, line->to).normalized();
    return std::visit([](const auto &e) -> QRectF {
        if constexpr (requires { e.box; })
            return e.box;
        else
            return {};
    }, element);
}

// Each overload places one element kind into m_out and returns the height it takes in the band;
// m_origin is the band's origin plus any downward push.
class ElementPlacer {
public:
    ElementPlacer(QPointF origin, const QRectF &printable, std::vector<Item> &out)
        : m_origin(origin), m_printable(printable), m_out(out) {}

    double operator()(const Text &text) const
    {
        // Every newline starts a paragraph, laid out with the element's single font and alignment.
        LineBreaker breaker(text.box.width(), text.wordWrap);
        for (const QString &line : text.text.split(QLatin1Char('\n')))
            breaker.add(Paragraph{{Run{line, text.font}}, text.align});
        return placeLines(breaker.take(), box(text.box), text.grow, m_out);
    }

    double operator()(const RichText &rich) const
    {
        LineBreaker breaker(rich.box.width(), true);
        for (const Paragraph &paragraph : rich.paragraphs)
            breaker.add(paragraph);
        return placeLines(breaker.take(), box(rich.box), rich.grow, m_out);
    }

    double operator()(const Picture &picture) const
    {
        // An empty image adds no item but still takes its box height.
        if (picture.image.isNull())
            return picture.box.height();
        QRectF rect = box(picture.box);
        // A 100x50 image in a 40x40 box becomes 40x20, centred 10 mm below the box top.
        if (picture.keepAspect) {
            QSizeF size = picture.image.size();
            size.scale(rect.size(), Qt::KeepAspectRatio);
            rect = QRectF(rect.center().x() - size.width() / 2, rect.center().y() - size.height() / 2,
                          size.width(), size.height());
        }
        m_out.push_back(PictureItem{rect, picture.image});
        return picture.box.height();
    }

    double operator()(const Barcode &barcode) const
    {
        // Encoding can throw EReportException here. The printable edges let the renderer spread
        // the bars beyond the box, within the margins.
        m_out.push_back(BarcodeItem{box(barcode.box), Code128::encode(barcode.data), barcode.moduleMm,
                                    barcode.textFont, m_printable.left(), m_printable.right()});
        return barcode.box.height();
    }

    double operator()(const Line &line) const
    {
        // The line's points are translated directly; its height is the vertical distance between
        // them.
        m_out.emplace_back(std::in_place_type<LineItem>, QLineF(line.from + m_origin, line.to + m_origin), line.weightPt,
                           line.style);
        return std::abs(line.to.y() - line.from.y());
    }

    double operator()(const Frame &frame) const
    {
        m_out.push_back(FrameItem{box(frame.box), frame.weightPt});
        return frame.box.height();
    }

    double operator()(const Shape &shape) const
    {
        const QRectF bounds = shape.path.boundingRect();
        // A path with an empty bounding box adds no item, so the renderer's scale never divides by
        // a zero size.
        if (bounds.isEmpty())
            return shape.box.height();
        const QRectF target = box(shape.box);
        QSizeF size = bounds.size();
        size.scale(target.size(), Qt::KeepAspectRatio);
        m_out.push_back(ShapeItem{QRectF(target.center().x() - size.width() / 2, target.center().y() - size.height() / 2,
                                         size.width(), size.height()),
                                  shape.path});
        return shape.box.height();
    }

private:
    QRectF box(const QRectF &design) const { return design.translated(m_origin); }

    QPointF m_origin;
    QRectF m_printable;
    std::vector<Item> &m_out;
};

// Places a band with its top-left corner at origin; returns its height. An element that
// grew pushes down every element whose design top is at or below its design bottom.
double placeBand(const Band &band, QPointF origin, const QRectF &printable, std::vector<Item> &out)
{
    // Elements are visited top-down by design position; the stable sort keeps declaration order
    // among equal tops.
    const auto &elements = band.elements;
    std::vector<std::size_t> order(elements.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return designRect(elements[a]).top() < designRect(elements[b]).top();
    });

    struct Pushed {
        double designBottom;
        double push;
    };
    std::vector<Pushed> pushed;
    // Items are collected per element index so the output keeps declaration order, which is the
    // drawing order, not placement order.
    std::vector<std::vector<Item>> items(elements.size());
    // The band is never shorter than its design height and grows to its lowest placed element.
    double bottom = band.heightMm;
    std::vector<std::size_t> bandFrames;
    for (std::size_t index : order) {
        const QRectF design = designRect(elements[index]);
        // Frames that reach the band bottom wait until every other element is placed and the
        // band's final height is known.
        if (const auto *frame = std::get_if<Frame>(&elements[index]); frame && frame->toBandBottom) {
            bandFrames.push_back(index);
            continue;
        }
        double shift = 0;
        // An element moves down by the largest push of the earlier elements ending at or above its
        // top: if A spans 0 to 10 mm and grows to 15, an element at 10 moves 5 mm, one at 5 does
        // not move.
        for (const Pushed &p : pushed) {
            if (p.designBottom <= design.top() + Epsilon)
                shift = std::max(shift, p.push);
        }
        const double height =
            std::visit(ElementPlacer(origin + QPointF(0, shift), printable, items[index]), elements[index]);
        // The push carries the shift this element received plus its own growth, so pushes
        // accumulate down a column.
        pushed.push_back({design.bottom(), shift + std::max(0.0, height - design.height())});
        bottom = std::max(bottom, design.top() + shift + height);
    }
    for (std::size_t index : bandFrames) {
        const Frame &frame = std::get<Frame>(elements[index]);
        const QRectF design = frame.box;
        // The frame reaches the band's bottom but never shrinks below its design height.
        items[index].push_back(FrameItem{
            QRectF(origin.x() + design.left(), origin.y() + design.top(), design.width(),
                   std::max(design.height(), bottom - design.top())),
            frame.weightPt});
    }
    for (auto &list : items)
        std::move(list.begin(), list.end(), std::back_inserter(out));
    return bottom;
}

// m_y is the cursor for the next body band, m_hasBody tells whether the current page holds a body
// band yet, and m_bodyBottom keeps each page's lowest body edge for the roll height.
class Paginator {
public:
    // Header and footer heights must be known before the first page, since startPage reserves the
    // header's height.
    explicit Paginator(const Report &report) : m_report(report), m_setup(report.page)
    {
        m_headerHeight = pageBandHeight(report.pageHeader);
        m_footerHeight = pageBandHeight(report.pageFooter);
        startPage();
    }

    void newPage() { startPage(); }

    void band(const Band &band, std::optional<std::size_t> group = std::nullopt)
    {
        // The group is recorded before the empty check, so an empty group header still lists its
        // group on the page.
        if (group)
            page().groups.push_back(*group);
        if (band.isEmpty())
            return;
        std::vector<Item> items;
        double height = placeBand(band, {m_setup.marginsMm.left(), m_y}, printable(), items);
        const double limit = m_setup.paperMm.height() - m_setup.marginsMm.bottom() - m_footerHeight;
        // A band moves to a new page only when the page already holds one, so a band taller than a
        // page stays where it is; roll paper never breaks.
        if (!m_setup.rollPaper && m_hasBody && m_y + height > limit + Epsilon) {
            std::vector<std::size_t> groups;
            if (group) {
                groups.push_back(*group);
                // The group moves with its header to the new page.
                page().groups.pop_back();
            }
            startPage();
            page().groups = groups;
            items.clear();
            height = placeBand(band, {m_setup.marginsMm.left(), m_y}, printable(), items);
        }
        std::move(items.begin(), items.end(), std::back_inserter(page().items));
        m_y += height;
        m_hasBody = true;
        // Stored for the current page.
        m_bodyBottom.back() = m_y;
    }

    Document finish()
    {
        const int count = int(m_pages.size());
        double rollHeight = m_setup.paperMm.height();
        // Roll paper takes the height of the lowest body plus footer and bottom margin over all
        // pages, rounded up to whole millimetres; subtracting Epsilon keeps 120.0000001 at 120.
        // Every page gets this one height.
        if (m_setup.rollPaper) {
            for (double bottom : m_bodyBottom)
                rollHeight = std::max(rollHeight, bottom + m_footerHeight + m_setup.marginsMm.bottom());
            rollHeight = std::ceil(rollHeight - Epsilon);
        }
        for (int i = 0; i < count; ++i) {
            Page &p = m_pages[std::size_t(i)];
            p.sizeMm = QSizeF(m_setup.paperMm.width(), rollHeight);
            p.printableMm = QRectF(m_setup.marginsMm.left(), m_setup.marginsMm.top(),
                                   p.sizeMm.width() - m_setup.marginsMm.left() - m_setup.marginsMm.right(),
                                   p.sizeMm.height() - m_setup.marginsMm.top() - m_setup.marginsMm.bottom());
            const PageInfo info{i + 1, count};
            // Header and footer bands are built again with the real page number and count.
            if (m_report.pageHeader)
                placeBand(m_report.pageHeader(info), p.printableMm.topLeft(), p.printableMm, p.items);
            if (m_report.pageFooter)
                placeBand(m_report.pageFooter(info), {p.printableMm.left(), p.printableMm.bottom() - m_footerHeight},
                          p.printableMm, p.items);
        }
        return Document{m_report.name, std::move(m_pages)};
    }

private:
    // Measured with a default PageInfo at the origin; the bands built later in finish are not
    // checked against this height.
    double pageBandHeight(const std::function<Band(PageInfo)> &make) const
    {
        if (!make)
            return 0;
        std::vector<Item> scratch;
        return placeBand(make(PageInfo{}), {}, printable(), scratch);
    }

    // Taken from the paper size in the setup, before any roll height is applied.
    QRectF printable() const
    {
        const QMarginsF &m = m_setup.marginsMm;
        return QRectF(m.left(), m.top(), m_setup.paperMm.width() - m.left() - m.right(),
                      m_setup.paperMm.height() - m.top() - m.bottom());
    }

    Page &page() { return m_pages.back(); }

    void startPage()
    {
        m_pages.push_back({});
        // The body starts below the top margin and the reserved header height.
        m_y = m_setup.marginsMm.top() + m_headerHeight;
        m_bodyBottom.push_back(m_y);
        m_hasBody = false;
    }

    const Report &m_report;
    const PageSetup &m_setup;
    std::vector<Page> m_pages;
    std::vector<double> m_bodyBottom; // per page
    double m_headerHeight = 0;
    double m_footerHeight = 0;
    double m_y = 0;
    bool m_hasBody = false;
};

} // namespace

double textWidth(const Font &font, const QString &text)
{
    return advanceMm(font, text);
}

// A newline goes before each paragraph start except at the beginning.
QString Page::text() const
{
    QString out;
    for (const Item &item : items) {
        const auto *text = std::get_if<TextItem>(&item);
        if (!text)
            continue;
        if (text->startsParagraph && !out.isEmpty())
            out += QLatin1Char('\n');
        out += text->text;
    }
    return out;
}

// The title band comes first; with newPagePerGroup every group after the first starts on a new
// page.
Document layout(const Report &report)
{
    Paginator paginator(report);
    paginator.band(report.title);
    for (std::size_t g = 0; g < report.groups.size(); ++g) {
        const Group &group = report.groups[g];
        if (report.newPagePerGroup && g > 0)
            paginator.newPage();
        paginator.band(group.header, g);
        for (const Band &detail : group.details)
            paginator.band(detail);
        paginator.band(group.footer);
    }
    paginator.band(report.summary);
    return paginator.finish();
}

} // namespace quil::report
