#include "base/report/report.h"

#include <QStringList>

namespace quil::report {

QFont Font::toQFont() const
{
    QFont font;
    // Metric twins of Courier New come first, so a text measures the same on every terminal.
    font.setFamilies({family, QStringLiteral("Nimbus Mono PS"), QStringLiteral("Liberation Mono"),
                      QStringLiteral("DejaVu Sans Mono")});
    font.setStyleHint(QFont::TypeWriter);
    font.setPointSizeF(pointSize);
    font.setBold(bold);
    // Unhinted outlines scale linearly, so a line measured at layout fits at any resolution.
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

} // namespace quil::report
