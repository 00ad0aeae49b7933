#pragma once

#include "base/currency.h"
#include "base/report/report.h"
#include "ticket/sale/ticket_layout.h"

#include <QDateTime>
#include <QMarginsF>
#include <QString>
#include <span>
#include <vector>

namespace quil {

// A row of the Comprovante table: one ficha of the sale receipt.
struct ComprovanteRow {
    qint64 FIC_ID = 0;
    qint64 FIC_NUMERO = 0;
    QString FIC_DESCRICAO;
    QString EVE_NOME;
    int FIC_QDTE = 0; // units
    Currency FIC_VALOR; // sum of the units' sale values
};

// The receipt of a print run, one row per ficha ordered by FIC_ID. Each sale counts once,
// with its own value: the ticket of a ficha without vias, or its first via.
std::vector<ComprovanteRow> buildComprovante(std::span<const Impressao> tickets);

// The receipt report "QuilTicket-Comprovante": 68 mm roll paper, at least 80 mm long.
report::Report receiptReport(std::span<const ComprovanteRow> rows, const QDateTime &printedAt,
                             const QMarginsF &marginsMm);

// Prints the receipt on the named printer, stamped with the current time; nothing when there
// is no row.
void printComprovante(const QString &printer, std::span<const ComprovanteRow> rows, const QMarginsF &marginsMm);

} // namespace quil
