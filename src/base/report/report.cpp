#include "base/report/report.h"

#include <QStringList>

namespace quil::report {

QFont Font::toQFont() const
{
    QFont font;
    // Liberation Mono has Courier New's metrics, widths and line spacing alike, so a text
    // measures the same wherever it prints; the others are fixed-pitch stand-ins.
    font.setFamilies({family, QStringLiteral("Liberation Mono"), QStringLiteral("Nimbus Mono PS"),
                      QStringLiteral("DejaVu Sans Mono")});
    font.setStyleHint(QFont::TypeWriter);
    font.setPointSizeF(pointSize);
    font.setBold(bold);
    // Unhinted outlines scale linearly, so a line measured at layout fits at any resolution.
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

} // namespace quil::report
