#include "ticket/sale/organizer_header.h"

#include "base/app_paths.h"

#include <QFile>
#include <QPainter>
#include <QPainterPath>

namespace quil {

namespace {
constexpr auto LogoFile = "LogoOrganizador.png";
} // namespace

QString webAddress()
{
    return QStringLiteral("www.quilticket.com.br");
}

QImage defaultLogo()
{
    // 45 x 20 mm at 400 dpi, black on white for thermal paper.
    static const QImage logo = [] {
        QImage image(709, 315, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
        painter.setPen(QPen(Qt::black, 14));
        painter.drawRoundedRect(QRectF(image.rect()).adjusted(10, 10, -10, -10), 40, 40);
        // Punch holes on both sides, as on a paper ticket.
        painter.setBrush(Qt::white);
        painter.drawEllipse(QPointF(10, image.height() / 2.0), 42, 42);
        painter.drawEllipse(QPointF(image.width() - 10, image.height() / 2.0), 42, 42);
        painter.setPen(Qt::black);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setBold(true);
        font.setPixelSize(150);
        painter.setFont(font);
        painter.drawText(QRectF(0, 20, image.width(), 180), Qt::AlignCenter, QStringLiteral("QUIL"));
        font.setPixelSize(64);
        font.setLetterSpacing(QFont::AbsoluteSpacing, 18);
        painter.setFont(font);
        painter.drawText(QRectF(0, 185, image.width(), 90), Qt::AlignCenter, QStringLiteral("TICKET"));
        return image;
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
    return {report::Picture{pictureBox, logo.isNull() ? defaultLogo() : logo}};
}

} // namespace quil
