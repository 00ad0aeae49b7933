#pragma once

#include "base/currency.h"
#include "base/report/report.h"

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QMarginsF>
#include <QString>
#include <span>

namespace quil {

// A row of the RelFechamento table: the sales of one ficha in the cash register.
struct RelFechamentoRow {
    qint64 FIC_NUMERO = 0;
    QString FIC_DESCRICAO;
    QString ORG_CABECALHO;
    int FIC_QTDE = 0;
    Currency FIC_VALOR;
    QByteArray ORG_LOGO_CABECALHO; // empty when the event has no logo
};

// What a closing report prints besides its rows: the labels as the controller fills them
// and the organiser's header (logo, else header text, else our own logo).
struct Fechamento {
    QString LblPrincipal = QStringLiteral("Relatório de Fechamento");
    QString LblDtHrInicial;
    QString LblDtHrFinal;
    QString LblPeriodo;
    QString LblAbertura;
    QString LblVendas;
    QString LblRetirada;
    QString LblCalculo2;
    QString LblTotal;
    QString LblSituacaoCaixa2;
    QImage logo;       // ImgLogo / ImgLogo2; null when the event has none
    QString cabecalho; // RtLogo / RtLogo2, printed when there is no logo
    QDateTime printedAt;
};

// The thermal closing report "QuilTicket-Fechameto": 68 mm roll, at least 120 mm long.
report::Report fechamentoReport(std::span<const RelFechamentoRow> rows, const Fechamento &fechamento,
                                const QMarginsF &marginsMm);

// The A4 closing report "Relatório Fechamento de Caixa", with the page count in its footer.
report::Report fechamentoA4Report(std::span<const RelFechamentoRow> rows, const Fechamento &fechamento);

} // namespace quil
