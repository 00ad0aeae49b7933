#pragma once

#include "base/message_appender.h"

#include <QMessageBox>
#include <memory>

namespace quil {

// Messages and questions as application-modal message boxes titled "Quil | Ticket", with
// touch-sized buttons "OK", "Sim" and "Não".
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

    // Registers this appender with the message context; run once at start-up.
    static void Register();
};

} // namespace quil
