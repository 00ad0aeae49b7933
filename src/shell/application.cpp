/*
 * Sets up the terminal's Qt application. Its QApplication subclass has a notify that turns an
 * exception escaping any event handler into a logged error box. PrepareTicketStart runs the
 * start-up steps in order before the main window: locale, palette, logging, message boxes and busy
 * window. ShowUnhandledError falls back to the console when no box can be shown, and
 * SecondInstanceBox builds the box a second running copy shows.
 */
#include "shell/application.h"

#include "base/exception.h"
#include "base/log.h"
#include "base/message_context.h"
#include "shell/logging.h"
#include "shell/preloader.h"
#include "shell/ticket_message_appender.h"

#include <QLocale>
#include <QPalette>
#include <QStyleFactory>

namespace quil {

TTicketApplication::TTicketApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("Quil | Ticket"));
}

bool TTicketApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        // Every event passes through here, so a std::exception thrown by any handler is caught in
        // this one place; exceptions of other types are not caught.
        return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        ShowUnhandledError(e);
    }
    // Reached only after an error, so the event counts as not handled.
    return false;
}

void ShowUnhandledError(const std::exception &error)
{
    const QString message = messageOf(error);
    // The message is logged before the box is shown, so it is kept even when showing the box
    // fails.
    Log::error(message);
    try {
        MessageContext::Show(message, svError);
    } catch (const std::exception &) {
        qCritical("%s", qPrintable(message)); // no message boxes registered yet
    }
}

void ApplyTicketSkin()
{
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QPalette p;
    const QColor silver(228, 231, 236);
    p.setColor(QPalette::Window, silver);
    p.setColor(QPalette::Button, QColor(236, 238, 242));
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::AlternateBase, QColor(241, 243, 246));
    p.setColor(QPalette::WindowText, QColor(30, 30, 36));
    p.setColor(QPalette::Text, QColor(30, 30, 36));
    p.setColor(QPalette::ButtonText, QColor(30, 30, 36));
    p.setColor(QPalette::Highlight, QColor(92, 122, 168));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Mid, QColor(176, 181, 190));
    p.setColor(QPalette::Dark, QColor(140, 146, 156));
    p.setColor(QPalette::Light, Qt::white);
    p.setColor(QPalette::ToolTipBase, QColor(255, 255, 225));
    p.setColor(QPalette::ToolTipText, Qt::black);
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(140, 146, 156));
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(140, 146, 156));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(140, 146, 156));
    QApplication::setPalette(p);
}

void PrepareTicketStart()
{
    // This comes first, so any step after it that uses the default QLocale gets Brazilian
    // Portuguese.
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    ApplyTicketSkin();
    ConfigureLogging();
    TTicketMessageAppender::Register();
    TPreloaderView::instance();
}

std::unique_ptr<QMessageBox> SecondInstanceBox()
{
    auto box = std::make_unique<QMessageBox>(
        QMessageBox::Information, QStringLiteral("ATENÇÃO"),
        QStringLiteral("ATENÇÃO! O sistema já se encontra em execução! Impossível abrir outra instância."),
        QMessageBox::Ok);
    TTicketMessageAppender::FitForTouch(*box);
    // The caller owns the returned box and decides when to show it.
    return box;
}

} // namespace quil
