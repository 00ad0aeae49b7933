#pragma once

#include "ticket/sale/ticket_layout.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>

namespace quil::test {

// A print-query row of ficha 12 of event 3 sold as sale 456 on Tuesday 5 March 2019.
inline TicketRow ticketRow()
{
    TicketRow row;
    row.FVE_ID = 456;
    row.FVE_FIC_ID = 12;
    row.FIC_NUMERO = 1;
    row.FIC_DESCRICAO = QStringLiteral("CERVEJA LATA");
    row.EVE_NOME = QStringLiteral("Festa do Peão 2019");
    row.EVE_LOCAL = QStringLiteral("Parque de Exposições");
    row.EVE_CIDADE = QStringLiteral("Barretos");
    row.EVE_UF = QStringLiteral("SP");
    row.ORG_NOME = QStringLiteral("Os Independentes");
    row.ORG_CABECALHO = QStringLiteral("FESTA DO PEÃO");
    row.FVE_VALOR_ORIGINAL = Currency::fromCents(1000);
    row.FVE_DTHR = QDateTime(QDate(2019, 3, 5), QTime(14, 7, 9));
    row.FVE_EAN = QStringLiteral("1234561551794829");
    row.FVE_VALOR = Currency::fromCents(1000);
    row.FVE_DESCRICAO_IMPRESSAO = row.FIC_DESCRICAO;
    return row;
}

// A PNG logo of 45:20 proportions: a frame and a filled block, recognisable on the page.
inline QByteArray logoPng()
{
    QImage image(450, 200, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(QPen(Qt::black, 12));
    painter.drawRect(image.rect().adjusted(6, 6, -6, -6));
    painter.fillRect(QRect(40, 50, 120, 100), Qt::black);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

inline const QMarginsF DefaultMargins(5, 1, 6, 1); // left, top, right, bottom

} // namespace quil::test
