#pragma once

#include "base/currency.h"
#include "base/exception.h"
#include "base/report/layout.h"
#include "ticket/reports/comprovante_caixa_layout.h"
#include "ticket/reports/fechamento_layout.h"
#include "ticket/sale/venda_ctr.h"

#include <QString>
#include <functional>
#include <memory>
#include <vector>

namespace quil {

class TTicketFichaBC;

QUIL_EXCEPTION(ETicketRelatorioCTRException, Exception);

// The figures of a cash register's closing: its credits (the opening float among them), its
// sales and its withdrawals, and the balance the drawer should hold.
struct SaldoCaixa {
    Currency abertura;  // AB
    Currency vendas;    // VE
    Currency retiradas; // RE

    Currency saldo() const { return vendas + abertura - retiradas; }
};

// Where the cash documents go. Thermal documents straight to the named printer, with no
// dialog; A4 documents into the print preview the windows registered
// (RegisterRelatorioPreview). Tests render the same documents to images and PDF instead.
struct RelatorioPrintOutput {
    std::function<void(const QString &printer, const report::Document &document)> print = printRelatorio;
    std::function<void(const report::Document &document)> preview = previewRelatorio;

    // Printers::print, the job named after the document.
    static void printRelatorio(const QString &printer, const report::Document &document);
    // The registered preview; ETicketRelatorioCTRException when none is.
    static void previewRelatorio(const report::Document &document);
};

// The A4 preview of the windows layer, registered once at start.
void RegisterRelatorioPreview(std::function<void(const report::Document &)> preview);

// The cash register's documents: the closing report (at closing, reprinted, or as the
// current sales report) and the cash receipt of a withdrawal, on the thermal printer or,
// with Ticket.FechamentoImpressaoJatoTinta, in the A4 preview.
class TTicketRelatorioCTR : public TTicketBaseCTR {
public:
    TTicketRelatorioCTR();
    ~TTicketRelatorioCTR() override;
    QString className() const override { return QStringLiteral("TTicketRelatorioCTR"); }

    // Prints the closing report of the open cash register, then closes it. The register is
    // closed even when the report fails; that error then reaches the caller.
    void CloseAndPrintCash();
    // The closing report of the equipment's last cash register in the current event.
    void ReprintCash();
    // The same register's report titled "Relatório de Vendas Atuais".
    void PrintRelCash();
    // One cash receipt: two thermal slips (1ª and 2ª via), or one A4 preview.
    void PrintComprovanteCaixa(const QString &pEvento, const QString &pMovimentacao, const QString &pHistorico,
                               Currency pValor);

    // Loads the sales of the cash register the Caixa selection stands on and prints its
    // closing report. ETicketRelatorioCTRException when the register has no sale.
    void PrintFechamento();
    // The same report loaded and not printed: its rows, its figures and its labels.
    void LoadFechamento();

    // The tables and labels of the last report, as printed.
    const std::vector<RelFechamentoRow> &RelFechamento() const { return m_relFechamento; }
    const Fechamento &FechamentoLabels() const { return m_fechamento; }
    const std::vector<ComprovanteCaixaRow> &ComprovanteCaixa() const { return m_comprovanteCaixa; }
    const SaldoCaixa &Saldo() const { return m_saldo; }

    void setPrintOutput(RelatorioPrintOutput output) { m_output = std::move(output); }

private:
    std::unique_ptr<TTicketFichaBC> m_fichaBC;
    std::vector<RelFechamentoRow> m_relFechamento;
    std::vector<ComprovanteCaixaRow> m_comprovanteCaixa;
    Fechamento m_fechamento;
    SaldoCaixa m_saldo;
    RelatorioPrintOutput m_output;
};

} // namespace quil
