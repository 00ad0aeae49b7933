#pragma once

#include "base/report/layout.h"

#include <QByteArray>
#include <QImage>
#include <QIODevice>
#include <QPagedPaintDevice>
#include <QPainter>
#include <cstddef>
#include <functional>

// Paints laid-out pages on any device. Coordinates are converted from millimetres to device
// dots at paint time; barcode bars are snapped to whole dots of that device.
namespace quil::report {

// Paints one page with a painter whose device has dpi dots per inch and its origin at the
// paper's top-left corner.
void paintPage(QPainter &painter, const Page &page, double dpi);

// One page as a white image of dpi dots per inch.
QImage renderImage(const Page &page, double dpi);

// Paints every page on a paged device (a QPrinter, a QPdfWriter) at the device's resolution,
// each on paper of its own size with no device margins; onPagePainted(i) runs right after
// page i is painted. EReportException when the device refuses the paper or a page.
void render(const Document &document, QPagedPaintDevice &device,
            const std::function<void(std::size_t page)> &onPagePainted = {});

// Writes the document as PDF drawn on a grid of dpi dots per inch: the printer's resolution,
// so that its bars land on whole printer dots.
void writePdf(const Document &document, QIODevice &out, int dpi);

} // namespace quil::report
