#pragma once

#include <QApplication>
#include <QMessageBox>
#include <exception>
#include <memory>

namespace quil {

// The terminal's application object. An error that escapes an event handler ends in an
// error box (and the log) instead of ending the program.
class TTicketApplication : public QApplication {
    Q_OBJECT
public:
    TTicketApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
};

// The error box of an error nobody handled: its message, through the message context.
void ShowUnhandledError(const std::exception &error);

// Fusion with a light silver palette: the terminal's look.
void ApplyTicketSkin();

// Start-up before the main window: the Brazilian locale, the look, the log, the message
// boxes and the busy window.
void PrepareTicketStart();

// The box a second copy shows before it ends.
std::unique_ptr<QMessageBox> SecondInstanceBox();

} // namespace quil
