#include "shell/ticket_message_appender.h"

#include "base/message_context.h"

#include <QAbstractButton>
#include <QApplication>

namespace quil {

namespace {

// Buttons a finger hits at once, captioned in Portuguese whatever Qt translations exist.
void fitForTouch(QMessageBox &box)
{
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(18);
    box.setFont(font);
    const struct {
        QMessageBox::StandardButton which;
        const char *caption;
    } captions[] = {{QMessageBox::Ok, "OK"}, {QMessageBox::Yes, "Sim"}, {QMessageBox::No, "Não"}};
    for (const auto &c : captions)
        if (QAbstractButton *button = box.button(c.which))
            button->setText(QString::fromUtf8(c.caption));
    for (QAbstractButton *button : box.buttons())
        button->setMinimumSize(TTicketMessageAppender::MessageButtonWidth, TTicketMessageAppender::MessageButtonHeight);
}

std::unique_ptr<QMessageBox> box(QMessageBox::Icon icon, const QString &title, const QString &text,
                                 QMessageBox::StandardButtons buttons)
{
    QWidget *owner = TTicketMessageAppender::owner();
    auto result = std::make_unique<QMessageBox>(icon, title, text, buttons, owner);
    // A dialog that stays on top (the keypads) would cover a box of the normal layer, and a
    // touch-only operator could not reach its OK: the box joins the owner's layer.
    if (owner && owner->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
        result->setWindowFlag(Qt::WindowStaysOnTopHint);
    result->setWindowModality(Qt::ApplicationModal);
    fitForTouch(*result);
    return result;
}

} // namespace

QWidget *TTicketMessageAppender::owner()
{
    // The running modal dialog first: it is the one the message is about even when the
    // window system has not made it the active window yet.
    if (QWidget *modal = QApplication::activeModalWidget())
        return modal;
    return QApplication::activeWindow();
}

void TTicketMessageAppender::FitForTouch(QMessageBox &box)
{
    fitForTouch(box);
}

std::unique_ptr<QMessageBox> TTicketMessageAppender::messageBox(const TMessage &message) const
{
    QMessageBox::Icon icon;
    switch (message.Severity) {
    case svInfo: icon = QMessageBox::Information; break;
    case svWarn: icon = QMessageBox::Warning; break;
    case svError:
    case svFatal: icon = QMessageBox::Critical; break;
    default: return nullptr;
    }
    return box(icon, GetTitle(), message.Text, QMessageBox::Ok);
}

std::unique_ptr<QMessageBox> TTicketMessageAppender::questionBox(const TQuestion &question) const
{
    auto result = box(QMessageBox::Question, GetTitle(), question.Text, QMessageBox::Yes | QMessageBox::No);
    result->setDefaultButton(question.DefaultFocus == reNo ? QMessageBox::No : QMessageBox::Yes);
    return result;
}

void TTicketMessageAppender::Append(const TMessage &message)
{
    if (auto b = messageBox(message))
        b->exec();
}

void TTicketMessageAppender::Append(TQuestion &question)
{
    question.Response = questionBox(question)->exec() == QMessageBox::Yes ? reYes : reNo;
}

QString TTicketMessageAppender::GetTitle() const
{
    return QStringLiteral("Quil | Ticket");
}

void TTicketMessageAppender::Register()
{
    MessageContext::RegisterAppender([] { return std::make_shared<TTicketMessageAppender>(); });
}

} // namespace quil
