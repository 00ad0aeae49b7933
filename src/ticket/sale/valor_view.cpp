/*
 * A modal dialog that asks the operator for a money amount, typed on the on-screen amount keypad
 * or on a physical keyboard. Keypad signals feed the entry held in m_valor, and each digit or
 * clear redraws the yellow display from its value. showEvent clears the entry, so every opening
 * begins at zero. Confirmar accepts only an amount above zero and otherwise warns and keeps the
 * dialog open; Cancelar goes through the base view's Cancelar.
 */
#include "ticket/sale/valor_view.h"

#include "ticket/sale/keypad.h"

#include "base/message_context.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quil {

TTicketValorView::TTicketValorView(QWidget *parent)
    : TTicketBaseModalView(parent)
    , m_labelPrincipal(new QLabel(QStringLiteral("A/R DE CAIXA")))
    , m_edtValor(new QLabel)
    , m_keypad(new TKeypad(TKeypad::Kind::Amount))
    , m_btnCancelar(new QPushButton(QStringLiteral("Cancelar")))
    , m_btnConfirmar(new QPushButton(QStringLiteral("Confirmar")))
{
    setWindowTitle(QStringLiteral("A/R DE CAIXA"));
    // Everything is sized from a 21 px base font; the heading (27 px) and the amount display (40
    // px) are derived from it through pixelFont.
    QFont base = font();
    base.setPixelSize(21);
    setFont(base);

    m_labelPrincipal->setObjectName(QStringLiteral("LabelPrincipal"));
    m_labelPrincipal->setFont(pixelFont(base, 27));
    m_labelPrincipal->setAlignment(Qt::AlignCenter);

    m_edtValor->setObjectName(QStringLiteral("EdtValor"));
    m_edtValor->setFont(pixelFont(base, 40));
    m_edtValor->setAlignment(Qt::AlignCenter);
    m_edtValor->setMinimumHeight(72);
    m_edtValor->setStyleSheet(QStringLiteral("QLabel { background: #ffff00; color: black; border: 1px solid #8c929c; }"));

    QHBoxLayout *buttons = confirmCancelRow(m_btnCancelar, m_btnConfirmar, base);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 16);
    layout->setSpacing(12);
    layout->addWidget(m_labelPrincipal);
    layout->addWidget(m_edtValor);
    layout->addWidget(m_keypad, 1);
    layout->addLayout(buttons);
    setMinimumWidth(452);

    // A digit redraws the display. The comma only updates the entry, so the shown figure next
    // changes at the following digit or clear.
    connect(m_keypad, &TKeypad::digitPressed, this, [this](int d) {
        m_valor.digit(d);
        showValor();
    });
    connect(m_keypad, &TKeypad::commaPressed, this, [this] { m_valor.comma(); });
    connect(m_keypad, &TKeypad::clearPressed, this, [this] {
        m_valor.clear();
        showValor();
    });
    connect(m_btnConfirmar, &QPushButton::clicked, this, &TTicketValorView::confirmar);
    connect(m_btnCancelar, &QPushButton::clicked, this, [this] { Cancelar(); });
    showValor();
}

void TTicketValorView::setCaption(const QString &caption)
{
    setWindowTitle(caption);
    m_labelPrincipal->setText(caption.toUpper());
}

void TTicketValorView::showEvent(QShowEvent *event)
{
    // Each opening starts anew.
    m_valor.clear();
    showValor();
    // The entry is cleared before the base view shows the dialog, so an amount from a previous
    // opening is never displayed.
    TTicketBaseModalView::showEvent(event);
}

void TTicketValorView::keyPressEvent(QKeyEvent *event)
{
    // Enter goes through the Confirmar button's click, so it passes the same check as a tap. Any
    // other key is offered to the keypad first, and only a key the keypad refuses reaches the base
    // view.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        m_btnConfirmar->click();
    else if (!m_keypad->pressKey(event->key(), event->text()))
        TTicketBaseModalView::keyPressEvent(event);
}

void TTicketValorView::showValor()
{
    m_edtValor->setText(formatMoney(m_valor.value()));
}

void TTicketValorView::confirmar()
{
    // Currency() is zero, so both an amount of 0 and a negative amount are refused. The warning
    // shows and the dialog stays open for another try, with the entry unchanged.
    if (m_valor.value() <= Currency()) {
        MessageContext::Show(QStringLiteral("Você deve informar um valor maior que 0 (zero)."), svWarn);
        return;
    }
    accept();
}

} // namespace quil
