#pragma once

#include "base/ticket_modal_view.h"

#include <QDate>

class QLabel;
class QLineEdit;
class QPushButton;

namespace quil {

class TKeypad;

// The reprint password dialog: accepts only the password of the day (CheckSenhaLiberacao).
// A wrong password is refused and the field cleared; "Cancelar" (also Esc) asks first.
// The digits can be typed on its keypad or on a physical keyboard; Enter confirms.
class TTicketSenhaView : public TTicketBaseModalView {
    Q_OBJECT
public:
    explicit TTicketSenhaView(QWidget *parent = nullptr);

    // The day whose password is accepted; today's when not set.
    void setDia(const QDate &dia) { m_dia = dia; }

    QLabel *ImgLogo() const { return m_imgLogo; }
    QLineEdit *EdtSenha() const { return m_edtSenha; }
    TKeypad *Keypad() const { return m_keypad; }
    QPushButton *BtnConfirmar() const { return m_btnConfirmar; }
    QPushButton *BtnCancelar() const { return m_btnCancelar; }

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void Cancelar() override;

private:
    void confirmar();

    QDate m_dia;
    QLabel *m_imgLogo;
    QLineEdit *m_edtSenha;
    TKeypad *m_keypad;
    QPushButton *m_btnCancelar;
    QPushButton *m_btnConfirmar;
};

// Shows the password dialog modally (created without owner, freed afterwards) and returns
// its result: QDialog::Accepted only when the right password was confirmed.
int ShowSenha();

} // namespace quil
