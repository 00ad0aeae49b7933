#pragma once

#include "base/currency.h"
#include "base/report/report.h"

#include <QDateTime>
#include <QMarginsF>
#include <QString>

namespace quil {

// The one row of the ComprovanteCaixa table: a cash movement to be signed for.
struct ComprovanteCaixaRow {
    QString EVE_NOME;
    QString MOVIMENTACAO;
    QString HISTORICO;
    Currency VALOR;
};

inline const QString PrimeiraVia = QStringLiteral("C A I X A  1ª VIA");
inline const QString SegundaVia = QStringLiteral("C A I X A  2ª VIA");

// One thermal slip "Comprovante", 68 mm roll, at least 105 mm long, carrying the copy label.
report::Report comprovanteCaixaReport(const ComprovanteCaixaRow &row, const QString &via, const QDateTime &printedAt,
                                      const QMarginsF &marginsMm);

// The A4 receipt.
report::Report comprovanteCaixaA4Report(const ComprovanteCaixaRow &row, const QDateTime &printedAt);

} // namespace quil
