#pragma once

#include "base/message_appender.h"

#include <QMessageBox>
#include <memory>

namespace quil {

// Messages and questions as application-modal message boxes titled "Quil | Ticket", with
// touch-sized buttons "OK", "Sim" and "Não", owned by the window they are about and shown
// above it.
class TTicketMessageAppender : public TQuilBaseMessageAppender {
public:
    static constexpr int MessageButtonWidth = 140;
    static constexpr int MessageButtonHeight = 56;

    void Append(const TMessage &message) override;
    void Append(TQuestion &question) override;
    QString GetTitle() const override;

    // The boxes, before they are shown: an OK box with the severity's icon (none for a
    // severity outside the four), and a Yes/No question with its default button.
    std::unique_ptr<QMessageBox> messageBox(const TMessage &message) const;
    std::unique_ptr<QMessageBox> questionBox(const TQuestion &question) const;

    // The window a box belongs to and stands above: the running modal dialog, else the
    // active window; none before the first window shows.
    static QWidget *owner();
    // Touch-sized Portuguese buttons and a readable font, for a box built elsewhere.
    static void FitForTouch(QMessageBox &box);

    // Registers this appender with the message context; run once at start-up.
    static void Register();
};

} // namespace quil
