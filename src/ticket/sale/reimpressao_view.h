#pragma once

#include "base/currency.h"
#include "base/rows_model.h"
#include "base/ticket_modal_view.h"
#include "ticket/sale/venda_ctr.h"

#include <QDateTime>
#include <QList>
#include <vector>

class QPushButton;

namespace quil {

class TDateTimeEdit;
class TQuilGridView;

// One sale ticket found for the period.
struct RegistroRow {
    bool SELECIONADO = false;
    qint64 FVE_ID = 0;
    QString FIC_DESCRICAO;
    // The via this ticket is, for a ficha printed as several: its description, or "via N"
    // when it has none; empty for a ficha of one ticket. Shown beside the ficha's name, so
    // that a combo's tickets are told apart.
    QString VIA;
    QString EVE_NOME;
    Currency FVE_VALOR;
    QDateTime FVE_DTHR;
    QString FVE_EAN;
    QString ORG_NOME;
};

// The sales found for a period, each with its selection mark; a selected row is white on
// green. The first column holds the button that toggles the mark.
class TRegistro : public TRowsModel<RegistroRow> {
    Q_OBJECT
public:
    enum Column { Selecionar, FVE_DTHR, FVE_ID, FIC_DESCRICAO, FVE_VALOR, EVE_NOME, ColumnCount };

    explicit TRegistro(QObject *parent = nullptr);

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    void toggle(int row);
    // The FVE_ID of every selected row, in list order.
    QList<qint64> selectedIds() const;

};

// Finds the sales of a period and prints again the tickets the operator picks, recording
// each as a reprint.
class TTicketReimpressaoView : public TTicketBaseModalView {
    Q_OBJECT
public:
    // Its size on a screen with room for it; smaller screens get what they have.
    static QSize preferredSize() { return {1200, 820}; }

    explicit TTicketReimpressaoView(QWidget *parent = nullptr);

    // "Localizar": the sales of the period between the two editors.
    void Pesquisar();
    // "Confirmar": reprints the selected sales and closes with Accepted.
    void Confirmar();
    // "Cancelar" (and Escape): closes with Rejected once the operator confirms.
    void Cancelar() override;

    // Where the reprinted tickets go (tests render them instead of printing).
    void setPrintOutput(TicketPrintOutput output) { m_output = std::move(output); }

    TRegistro &Registro() { return *m_registro; }
    TDateTimeEdit *EdtDtHrInicial() const { return m_edtInicial; }
    TDateTimeEdit *EdtDtHrFinal() const { return m_edtFinal; }
    QPushButton *BtnPesquisar() const { return m_btnPesquisar; }
    QPushButton *BtnConfirmar() const { return m_btnConfirmar; }
    QPushButton *BtnCancelar() const { return m_btnCancelar; }
    TQuilGridView *GrdRegistros() const { return m_grdRegistros; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    TRegistro *m_registro;
    TDateTimeEdit *m_edtInicial;
    TDateTimeEdit *m_edtFinal;
    QPushButton *m_btnPesquisar;
    TQuilGridView *m_grdRegistros;
    QPushButton *m_btnCancelar;
    QPushButton *m_btnConfirmar;
    TicketPrintOutput m_output;
};

// Shows the reprint window modally, without owner, and frees it; returns its result.
int ShowReimpressao();

} // namespace quil
