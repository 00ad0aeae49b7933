/*
 * Builds the release-password dialog: a logo and title strip, a masked field, a digit keypad and
 * the Confirmar and Cancelar buttons. Keypad digits are inserted into the field and the clear key
 * deletes one character; both return focus to the field so the physical keyboard keeps working.
 * Enter is routed to Confirmar. confirmar checks the text with CheckSenhaLiberacao for the chosen
 * day and accepts only on a match.
 */
#include "ticket/sale/senha_view.h"

#include "ticket/sale/app_logo.h"

#include "base/message_context.h"
#include "shell/helpful.h"
#include "shell/ticket_config.h"
#include "ticket/sale/keypad.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QProxyStyle>
#include <QPushButton>
#include <QVBoxLayout>

namespace quil {

namespace {

// Echoes every character of the password as "#".
class HashEchoStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        // A mask delay of 0 hides each typed digit at once instead of showing it briefly.
        if (hint == SH_LineEdit_PasswordCharacter)
            return '#';
        if (hint == SH_LineEdit_PasswordMaskDelay)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

TTicketSenhaView::TTicketSenhaView(QWidget *parent)
    : TTicketBaseModalView(parent)
    , m_imgLogo(new QLabel)
    , m_edtSenha(new QLineEdit)
    , m_keypad(new TKeypad(TKeypad::Kind::Digits))
    , m_btnCancelar(new QPushButton(QStringLiteral("Cancelar")))
    , m_btnConfirmar(new QPushButton(QStringLiteral("Confirmar")))
{
    setWindowTitle(QStringLiteral("Senha de Liberação"));
    QFont base = font();
    base.setPixelSize(21);
    setFont(base);

    m_imgLogo->setObjectName(QStringLiteral("ImgLogo"));
    m_imgLogo->setFixedSize(175, 59);
    m_imgLogo->setAlignment(Qt::AlignCenter);
    auto *title = new QLabel(QStringLiteral("Senha de Liberação"));
    title->setFont(pixelFont(base, 21, true));
    title->setAlignment(Qt::AlignCenter);
    auto *header = new QHBoxLayout;
    header->addWidget(m_imgLogo);
    header->addWidget(title, 1);

    auto *prompt = new QLabel(QStringLiteral("Informe a Senha de Liberação:"));
    m_edtSenha->setObjectName(QStringLiteral("EdtSenha"));
    auto *echo = new HashEchoStyle;
    // The edit does not take ownership of a style set on it, so the style is parented to the edit
    // and freed with it.
    echo->setParent(m_edtSenha);
    m_edtSenha->setStyle(echo);
    m_edtSenha->setEchoMode(QLineEdit::Password);
    m_edtSenha->setFont(pixelFont(base, 30, true));
    m_edtSenha->setMinimumHeight(56);
    m_edtSenha->setAlignment(Qt::AlignCenter);

    QHBoxLayout *buttons = confirmCancelRow(m_btnCancelar, m_btnConfirmar, base);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 16);
    layout->setSpacing(10);
    layout->addLayout(header);
    layout->addWidget(prompt);
    layout->addWidget(m_edtSenha);
    layout->addWidget(m_keypad, 1);
    layout->addLayout(buttons);
    setMinimumWidth(488);

    // Digits are inserted at the cursor, as typing would do, and then focus goes back to the
    // field.
    connect(m_keypad, &TKeypad::digitPressed, this, [this](int d) {
        m_edtSenha->insert(QString::number(d));
        m_edtSenha->setFocus();
    });
    connect(m_keypad, &TKeypad::clearPressed, this, [this] {
        m_edtSenha->backspace();
        m_edtSenha->setFocus();
    });
    connect(m_btnConfirmar, &QPushButton::clicked, this, &TTicketSenhaView::confirmar);
    connect(m_btnCancelar, &QPushButton::clicked, this, [this] { Cancelar(); });
}

void TTicketSenhaView::showEvent(QShowEvent *event)
{
    // The logo is loaded on every show. If it is null, the label keeps any earlier picture and
    // stays hidden when it never had one.
    const QPixmap picture = TicketAppLogo();
    if (!picture.isNull())
        m_imgLogo->setPixmap(picture.scaled(m_imgLogo->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    // Without a logo the title takes the middle of the strip.
    m_imgLogo->setVisible(!m_imgLogo->pixmap().isNull());
    TTicketBaseModalView::showEvent(event);
    m_edtSenha->setFocus();
}

void TTicketSenhaView::keyPressEvent(QKeyEvent *event)
{
    // Return and the keypad's Enter both go through click(), so they take the same path as
    // pressing Confirmar.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        m_btnConfirmar->click();
    else
        TTicketBaseModalView::keyPressEvent(event);
}

void TTicketSenhaView::confirmar()
{
    const QString senha = m_edtSenha->text();
    if (senha.isEmpty()) {
        MessageContext::Show(QStringLiteral("Você deve informar a senha de liberação!"), svWarn);
        return;
    }
    // m_dia is invalid until setDia is called, and then today's password is checked.
    if (CheckSenhaLiberacao(senha, m_dia.isValid() ? m_dia : QDate::currentDate())) {
        accept();
        return;
    }
    // On a wrong password the dialog stays open, and the field is cleared and focused for another
    // try.
    MessageContext::Show(QStringLiteral("A senha informada é inválida!"), svError);
    m_edtSenha->setFocus();
    m_edtSenha->clear();
}

void TTicketSenhaView::Cancelar()
{
    if (MessageContext::Question(QStringLiteral("Tem certeza que deseja cancelar?"), reNo) == reYes)
        done(Rejected);
}

int ShowSenha()
{
    return ShowModalView<TTicketSenhaView>();
}

} // namespace quil
