#include "ticket/sale/organizer_header.h"

#include "base/app_paths.h"

#include <QFile>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>

#include <algorithm>

namespace quil {

namespace {
constexpr auto LogoFile = "LogoOrganizador.png";
} // namespace

QString webAddress()
{
    return QStringLiteral("www.quilticket.com.br");
}

QPainterPath defaultLogo()
{
    // Our own mark, drawn in millimetres on a 45 x 20 mm field: a ficha (a chip with eight
    // notches round its rim and a Q in its face) and the word mark. Every stroke and gap is
    // at least 0.6 mm, five dots of a 203 dpi printer, so it stays whole in one bit.
    static const QPainterPath logo = [] {
        // Built in hundredths of a millimetre: the boolean operations flatten curves into
        // lines, finely enough only at that scale.
        const QTransform unit = QTransform::fromScale(100, 100);
        const QPointF centre(10, 10);
        const auto disk = [&](double radius) {
            QPainterPath path;
            path.addEllipse(centre, radius, radius);
            return unit.map(path);
        };
        QPainterPath notches;
        for (int i = 0; i < 8; ++i) {
            QPainterPath notch;
            notch.addRect(QRectF(-0.75, -10.5, 1.5, 2.6));
            notches.addPath(QTransform().translate(centre.x(), centre.y()).rotate(22.5 + 45.0 * i).map(notch));
        }
        const QPainterPath rim = disk(9.8).subtracted(disk(8.4)).subtracted(unit.map(notches));

        QFont font(QStringLiteral("DejaVu Sans"));
        font.setBold(true);
        font.setPixelSize(1000);
        // A text outline scaled to fit box, keeping its proportions, centred.
        const auto text = [&](const QString &word, const QRectF &mm) {
            const QRectF box = unit.mapRect(mm);
            QPainterPath path;
            path.addText(0, 0, font, word);
            const QRectF bounds = path.boundingRect();
            const double scale = std::min(box.width() / bounds.width(), box.height() / bounds.height());
            QTransform fit;
            fit.translate(box.center().x() - bounds.width() * scale / 2, box.center().y() - bounds.height() * scale / 2);
            fit.scale(scale, scale);
            fit.translate(-bounds.left(), -bounds.top());
            return fit.map(path);
        };
        const QPainterPath face = disk(7.6).subtracted(text(QStringLiteral("Q"), QRectF(6, 5.6, 8, 8.8)));

        QPainterPath mark = rim.united(face);
        mark.addPath(text(QStringLiteral("QUIL"), QRectF(21.5, 1.2, 23.5, 10.6)));
        font.setLetterSpacing(QFont::AbsoluteSpacing, 220);
        mark.addPath(text(QStringLiteral("TICKET"), QRectF(21.8, 13.6, 22.9, 5.2)));
        return mark;
    }();
    return logo;
}

QImage organizerLogo(const QByteArray &bytes)
{
    return bytes.isEmpty() ? QImage() : QImage::fromData(bytes);
}

void writeLogoOrganizador(const QByteArray &bytes)
{
    QFile file(AppPaths::file(QString::fromLatin1(LogoFile)));
    if ((file.exists() && !file.remove()) || !file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()
        || !file.flush())
        throw ELogoOrganizadorException(
            QStringLiteral("Não foi possível gravar o arquivo \"%1\": %2").arg(file.fileName(), file.errorString()));
}

std::vector<report::Element> organizerHeader(const QImage &logo, const QString &cabecalho, const QRectF &pictureBox,
                                             const QRectF &textBox)
{
    if (logo.isNull() && !cabecalho.isEmpty()) {
        const report::Font font{.pointSize = 18, .bold = true};
        return {report::RichText{textBox, {{{{cabecalho, font}}, report::Align::Center}}}};
    }
    if (logo.isNull())
        return {report::Shape{pictureBox, defaultLogo()}};
    return {report::Picture{pictureBox, logo}};
}

} // namespace quil
