#pragma once

#include "base/report/report.h"

#include <QMarginsF>
#include <QSizeF>
#include <QString>

// Faces and paper shared by the cash documents.
namespace quil::reportstyle {

// The thermal documents print in the terminal's fixed-pitch face, bold, as the tickets do.
inline report::Font thermal(double pointSize)
{
    return {.pointSize = pointSize, .bold = true};
}

// The A4 documents print in a proportional face (Arial's metrics).
inline report::Font a4(double pointSize, bool bold = false)
{
    return {.pointSize = pointSize, .bold = bold, .family = QStringLiteral("Liberation Sans")};
}

inline constexpr double ThermalWidth = 57;          // the one column of the 68 mm roll
inline constexpr double A4Margin = 6.35;
inline constexpr double A4Width = 210 - 2 * A4Margin; // printable width

inline report::PageSetup a4Page()
{
    return {QSizeF(210, 297), QMarginsF(A4Margin, A4Margin, A4Margin, A4Margin)};
}

inline QString pageOf(const report::PageInfo &info)
{
    return QStringLiteral("Página %1 de %2").arg(info.number).arg(info.count);
}

} // namespace quil::reportstyle
