#pragma once

#include "base/currency.h"
#include "base/ticket_modal_view.h"
#include "ticket/sale/keypad.h"

class QLabel;
class QPushButton;

namespace quil {

// The amount keypad: asks for a money amount (the cash opening float, a withdrawal).
//
//   TTicketValorView valor;
//   valor.setCaption(QStringLiteral("Abertura de Caixa"));   // heading: the caption upper-cased
//   if (valor.exec() == QDialog::Accepted)
//       use(valor.Valor());
//
// "Confirmar" refuses an amount of 0 or less; "Cancelar" (also Esc) closes with Rejected.
// Each opening starts at 0. A physical keyboard works too: digits, comma or point,
// Backspace or Delete for "C", Enter for "Confirmar".
class TTicketValorView : public TTicketBaseModalView {
    Q_OBJECT
public:
    explicit TTicketValorView(QWidget *parent = nullptr);

    // Window caption; the heading shows it upper-cased.
    void setCaption(const QString &caption);
    Currency Valor() const { return m_valor.value(); }

    QLabel *LabelPrincipal() const { return m_labelPrincipal; }
    QLabel *EdtValor() const { return m_edtValor; }
    TKeypad *Keypad() const { return m_keypad; }
    QPushButton *BtnConfirmar() const { return m_btnConfirmar; }
    QPushButton *BtnCancelar() const { return m_btnCancelar; }

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void showValor();
    void confirmar();

    TAmountEntry m_valor;
    QLabel *m_labelPrincipal;
    QLabel *m_edtValor;
    TKeypad *m_keypad;
    QPushButton *m_btnCancelar;
    QPushButton *m_btnConfirmar;
};

} // namespace quil
