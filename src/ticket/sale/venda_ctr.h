#pragma once

#include "base/base_ctr.h"
#include "base/currency.h"
#include "base/exception.h"
#include "ticket/sale/ficha_tmp.h"
#include "ticket/sale/receipt_layout.h"
#include "ticket/sale/ticket_layout.h"

#include <QList>
#include <QMarginsF>
#include <functional>
#include <memory>
#include <span>
#include <optional>
#include <vector>

namespace quil {

class TTicketFichaBC;

QUIL_EXCEPTION(ETicketVendaCTRException, Exception);

// Where a print run goes: the named printer by default. Tests render the same reports to
// images instead.
struct TicketPrintOutput {
    std::function<int(const QString &printer, std::span<const Impressao> tickets, const QMarginsF &marginsMm,
                      const std::function<void(const Impressao &)> &onTicketPrinted)>
        tickets = printTickets;
    std::function<void(const QString &printer, std::span<const ComprovanteRow> rows, const QMarginsF &marginsMm)>
        receipt = printComprovante;
};

// Base of the terminal's controllers.
class TTicketBaseCTR : public TQuilBaseCTR {};

// The controller behind the sale screen and the sale reprint: the sale table of the current
// event's fichas, the recording of a finished sale (one FICHA_VENDA row per unit, all in
// one transaction) and the printing of its tickets and receipt.
class TTicketVendaCTR : public TTicketBaseCTR {
public:
    TTicketVendaCTR();
    ~TTicketVendaCTR() override;
    QString className() const override { return QStringLiteral("TTicketVendaCTR"); }

    TFichaTmp &FichaTmp() { return m_fichaTmp; }

    // Fills the sale table with the event's sellable fichas: price above 0, or any price in
    // web mode or on a courtesy terminal. Ordered by number, then description.
    void LoadEventoFichas(qint64 pEventoId);
    // Every quantity back to 0 for a new sale; the table ordered by number.
    void InicializarFichas();
    // One unit more / less (never below 0) of the current row.
    void AdicionarQtde();
    void RemoverQtde();

    // The payment of the sale. The total is TOTAL_GERAL of the visible rows; the change
    // follows each amount paid (paid − total, negative while short) and is 0 again when the
    // amount is cleared, so a sale nobody paid for carries no change.
    Currency ValorTotal() const { return m_fichaTmp.TOTAL_GERAL(); }
    Currency ValorPago() const { return m_valorPago; }
    Currency ValorTroco() const { return m_valorTroco; }
    void InformarValorPago(Currency pValor);
    void LimparPagamento();

    // Why the sale cannot go on to its payment, or empty: no unit in it, or, where the sale
    // is charged (server mode on an ordinary terminal), nothing to pay.
    QString QuantidadeProblem() const;
    // Why the sale cannot be recorded and printed yet, or empty: where it is charged, no
    // amount paid or less than the total; in every mode, a negative change.
    QString PagamentoProblem() const;

    // Records the visible rows of the sale table as one sale row per unit, all or nothing.
    virtual void Finalizar();
    // Prints every recorded sale not yet printed, with the amounts of the sale just finished.
    virtual void Imprimir(Currency pVlTotal, Currency pVlPago, Currency pVlTroco);
    // Imprimir with this sale's own total, amount paid and change.
    void ImprimirVenda();
    // Prints the listed sales again, newest first, with zero amounts, recording one reprint
    // per ticket.
    virtual void Reimprimir(const QList<qint64> &pIdsVendas);

    // The tickets and receipt rows of the last print run, as printed.
    const std::vector<quil::Impressao> &ImpressaoRows() const { return m_impressao; }
    const std::vector<ComprovanteRow> &ComprovanteRows() const { return m_comprovante; }

    void setPrintOutput(TicketPrintOutput output) { m_output = std::move(output); }

protected:
    virtual void ImprimirVendas(const std::optional<QList<qint64>> &pIdsVendas, bool pReimpressao,
                                const SaleAmounts &pValores);

private:
    std::unique_ptr<TTicketFichaBC> m_fichaBC;
    TFichaTmp m_fichaTmp;
    Currency m_valorPago;
    Currency m_valorTroco;
    std::vector<quil::Impressao> m_impressao;
    std::vector<ComprovanteRow> m_comprovante;
    TicketPrintOutput m_output;
};

} // namespace quil
