#pragma once

#include "base/exception.h"
#include "base/report/report.h"

#include <QByteArray>
#include <QImage>
#include <QPainterPath>
#include <QRectF>
#include <QString>
#include <vector>

// The header that tickets, receipts and cash reports print on top: the organiser's logo, or
// the organiser's header text, or our own default logo.
namespace quil {

QUIL_EXCEPTION(ELogoOrganizadorException, Exception);

// The operator's web address, printed under the header.
QString webAddress();

// The picture printed where an event has neither a logo nor a header text: our own logo as
// a drawing, so it prints crisp on a thermal printer and on A4.
QPainterPath defaultLogo();

// Logo bytes as an image; a null image when the bytes are not one.
QImage organizerLogo(const QByteArray &bytes);

// Writes the logo to "LogoOrganizador.png" in the terminal folder, removing the old file
// first; ELogoOrganizadorException when the folder does not allow it.
void writeLogoOrganizador(const QByteArray &bytes);

// The header's elements: the logo stretched over pictureBox; without a logo the header text,
// centred in bold 18 pt in textBox (growing); without either the default logo.
std::vector<report::Element> organizerHeader(const QImage &logo, const QString &cabecalho, const QRectF &pictureBox,
                                             const QRectF &textBox);

} // namespace quil
