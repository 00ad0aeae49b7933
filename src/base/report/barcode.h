#pragma once

#include <QString>
#include <cstdint>
#include <vector>

namespace quil::report {

// A Code 128 symbol as the widths, in modules, of its bars and spaces, a bar first.
struct Code128 {
    QString data;
    std::vector<std::uint8_t> runs;
    int modules = 0;

    // Encodes data with code sets chosen automatically; EReportException when it cannot be.
    static Code128 encode(const QString &data);
};

// Whole device dots per module: the nominal module rounded to the device's dot grid, never
// below one dot, and fewer dots while a symbol of `modules` modules is wider than maxWidthDots.
// A bar of whole dots keeps the module ratios exact, which is what makes a thermal print scan.
int moduleDots(double moduleMm, double dpi, int modules, int maxWidthDots);

} // namespace quil::report
