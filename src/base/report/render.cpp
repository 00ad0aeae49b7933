/*
 * Paints laid-out pages onto a QPainter, a raster image, any paged device or a PDF. PagePainter
 * converts millimetres to device dots at the given dpi and draws each item kind, resetting
 * clipping per item since painter state carries over between items. It remembers the last font it
 * set, so consecutive text items in one font do not reset the painter's font. render sets each
 * page's paper before painting it and reports each painted page through a callback; writePdf
 * drives render with a QPdfWriter.
 */
#include "base/report/render.h"

#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QPrinter>

#include <algorithm>
#include <cmath>

namespace quil::report {

namespace {

class PagePainter {
public:
    // 203 dpi gives about 7.99 dots per millimetre.
    PagePainter(QPainter &painter, double dpi) : m_painter(painter), m_dpi(dpi), m_scale(dpi / 25.4) {}

    void operator()(const TextItem &item)
    {
        if (item.clip)
            m_painter.setClipRect(px(*item.clip));
        else
            m_painter.setClipping(false);
        setFont(item.font);
        m_painter.setPen(Qt::black);
        m_painter.drawText(px(item.baseline), item.text);
    }

    void operator()(const PictureItem &item)
    {
        m_painter.setClipping(false);
        m_painter.drawImage(px(item.rect), item.image);
    }

    void operator()(const LineItem &item)
    {
        m_painter.setClipping(false);
        // Points convert to dots at 72 per inch: 1 pt at 203 dpi is about 2.82 dots.
        QPen pen(Qt::black, item.weightPt * m_dpi / 72.0, item.style);
        pen.setCapStyle(Qt::FlatCap);
        m_painter.setPen(pen);
        m_painter.drawLine(QLineF(px(item.line.p1()), px(item.line.p2())));
    }

    // Drawn inside its rectangle, so a frame on the page's edge is not cut by the margin.
    void operator()(const FrameItem &item)
    {
        m_painter.setClipping(false);
        const double pen = item.weightPt * m_dpi / 72.0;
        QPen framePen(Qt::black, pen);
        framePen.setJoinStyle(Qt::MiterJoin);
        m_painter.setPen(framePen);
        m_painter.setBrush(Qt::NoBrush);
        // Insetting by half the pen keeps the whole stroke inside the rectangle.
        m_painter.drawRect(px(item.rect).adjusted(pen / 2, pen / 2, -pen / 2, -pen / 2));
    }

    // Filled without antialiasing: on a raster device every dot is black or white.
    void operator()(const ShapeItem &item)
    {
        m_painter.setClipping(false);
        const QRectF bounds = item.path.boundingRect();
        const QRectF target = px(item.rect);
        QTransform toDevice;
        toDevice.translate(target.left(), target.top());
        // Maps the path's bounding box onto the target; layout already gave the target the path's
        // aspect ratio.
        toDevice.scale(target.width() / bounds.width(), target.height() / bounds.height());
        toDevice.translate(-bounds.left(), -bounds.top());
        m_painter.save();
        m_painter.setRenderHint(QPainter::Antialiasing, false);
        m_painter.fillPath(toDevice.map(item.path), Qt::black);
        m_painter.restore();
    }

    // Bars are whole-dot rectangles painted without antialiasing: at any resolution every
    // module is the same number of dots, so the printed ratios are exact.
    void operator()(const BarcodeItem &item)
    {
        m_painter.setClipping(false);
        // The printable edges are rounded inward to whole dots.
        const int minX = int(std::ceil(item.minX * m_scale));
        const int maxX = int(std::floor(item.maxX * m_scale));
        const int dots = moduleDots(item.moduleMm, m_dpi, item.code.modules, maxX - minX);
        const int width = dots * item.code.modules;
        // Centred on the box, then kept inside the printable width: with edges 0 and 400, width
        // 300 and centre 380, 230 clamps to 100. A symbol still too wide at one dot starts at
        // minX.
        const int left = std::clamp(int(std::lround(item.box.center().x() * m_scale - width / 2.0)), minX,
                                    std::max(minX, maxX - width));

        std::optional<QFontMetricsF> text;
        if (item.textFont) {
            setFont(*item.textFont);
            text.emplace(m_painter.font(), m_painter.device());
            // The digits stay inside the printable width, as the bars do: smaller when they
            // would not fit it.
            const double advance = text->horizontalAdvance(item.code.data);
            if (advance > maxX - minX && advance > 0) {
                QFont smaller = m_painter.font();
                // The point size shrinks by the ratio of room to advance: 400 dots of room for 500
                // gives 0.8 times the size.
                smaller.setPointSizeF(smaller.pointSizeF() * (maxX - minX) / advance);
                m_painter.setFont(smaller);
                m_font.reset(); // the painter's font is no longer m_font
                text.emplace(m_painter.font(), m_painter.device());
            }
        }
        const int top = int(std::lround(item.box.top() * m_scale));
        // The text sits a quarter millimetre under the bars, so the digits never touch them.
        const double textBand = text ? text->height() + 0.25 * m_scale : 0;
        // The bars stop above the band kept for the text.
        const int bottom = int(std::lround(item.box.bottom() * m_scale - textBand));

        m_painter.save();
        m_painter.setRenderHint(QPainter::Antialiasing, false);
        int x = left;
        bool bar = true;
        // Runs alternate starting with a bar, so only every other run is filled.
        for (std::uint8_t run : item.code.runs) {
            if (bar)
                m_painter.fillRect(QRect(x, top, run * dots, bottom - top), Qt::black);
            x += run * dots;
            bar = !bar;
        }
        m_painter.restore();

        if (text) {
            m_painter.setPen(Qt::black);
            const double advance = text->horizontalAdvance(item.code.data);
            // The text is centred under the bars and kept within the printable edges like them.
            const double textLeft = std::clamp(left + width / 2.0 - advance / 2, double(minX),
                                               std::max(double(minX), maxX - advance));
            // The baseline is placed so the text's descent ends at the bottom of the box.
            m_painter.drawText(QPointF(textLeft, bottom + textBand - text->descent()), item.code.data);
        }
    }

private:
    QPointF px(QPointF mm) const { return mm * m_scale; }
    QRectF px(const QRectF &mm) const { return QRectF(px(mm.topLeft()), mm.size() * m_scale); }

    void setFont(const Font &font)
    {
        // Skips setting a font equal to the last one set.
        if (m_font == font)
            return;
        m_font = font;
        m_painter.setFont(font.toQFont());
    }

    QPainter &m_painter;
    double m_dpi;
    double m_scale; // device dots per millimetre
    std::optional<Font> m_font;
};

void setPaper(QPagedPaintDevice &device, QSizeF sizeMm)
{
    // An exact custom paper size with no margins.
    const QPageLayout layout(QPageSize(sizeMm, QPageSize::Millimeter, QString(), QPageSize::ExactMatch),
                             QPageLayout::Portrait, QMarginsF(), QPageLayout::Millimeter);
    // Tries the whole layout first, then only the page size; throws when the device refuses both.
    if (!device.setPageLayout(layout) && !device.setPageSize(layout.pageSize()))
        throw EReportException(QStringLiteral("O dispositivo de impressão não aceita o papel de %1 x %2 mm.")
                                   .arg(sizeMm.width())
                                   .arg(sizeMm.height()));
}

} // namespace

void paintPage(QPainter &painter, const Page &page, double dpi)
{
    painter.save();
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    PagePainter paint(painter, dpi);
    for (const Item &item : page.items)
        std::visit(paint, item);
    painter.restore();
}

QImage renderImage(const Page &page, double dpi)
{
    const double scale = dpi / 25.4;
    // The image is rounded up to whole dots, tagged with the dpi and filled white before painting.
    QImage image(int(std::ceil(page.sizeMm.width() * scale)), int(std::ceil(page.sizeMm.height() * scale)),
                 QImage::Format_RGB32);
    const int dotsPerMeter = int(std::lround(dpi / 0.0254));
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
    image.fill(Qt::white);
    QPainter painter(&image);
    paintPage(painter, page, dpi);
    return image;
}

void render(const Document &document, QPagedPaintDevice &device,
            const std::function<void(std::size_t page)> &onPagePainted)
{
    if (document.pages.empty())
        return;
    if (auto *printer = dynamic_cast<QPrinter *>(&device)) {
        // Full-page mode makes painter coordinates start at the paper's corner, matching the
        // layout's millimetres.
        printer->setFullPage(true);
        printer->setDocName(document.name);
    }
    setPaper(device, document.pages.front().sizeMm);
    QPainter painter;
    if (!painter.begin(&device))
        throw EReportException(QStringLiteral("Não foi possível iniciar a impressão de \"%1\".").arg(document.name));
    // The horizontal logical dpi is used for both axes.
    const double dpi = device.logicalDpiX();
    for (std::size_t i = 0; i < document.pages.size(); ++i) {
        if (i > 0) {
            // Each later page gets its paper set before the device moves on to it.
            setPaper(device, document.pages[i].sizeMm);
            if (!device.newPage())
                throw EReportException(
                    QStringLiteral("Não foi possível continuar a impressão de \"%1\".").arg(document.name));
        }
        paintPage(painter, document.pages[i], dpi);
        if (onPagePainted)
            onPagePainted(i);
    }
    if (!painter.end())
        throw EReportException(QStringLiteral("Não foi possível concluir a impressão de \"%1\".").arg(document.name));
}

void writePdf(const Document &document, QIODevice &out, int dpi)
{
    QPdfWriter writer(&out);
    // The writer's resolution becomes the dpi that render reads from the device.
    writer.setResolution(dpi);
    writer.setTitle(document.name);
    writer.setCreator(QStringLiteral("Quil Ticket"));
    render(document, writer);
}

} // namespace quil::report
