/*
 * Resolves the Ticket.AppLogo setting against the application folder and loads it as a pixmap, or
 * returns null.
 */
#include "ticket/sale/app_logo.h"

#include "base/app_paths.h"
#include "shell/ticket_config.h"

#include <QDir>
#include <QFileInfo>

namespace quil {

QPixmap TicketAppLogo()
{
    const QString setting = TicketConfig().AppLogo();
    if (setting.isEmpty())
        return {};
    // QFileInfo keeps an absolute setting as given and resolves a relative one against
    // AppPaths::dir().
    const QFileInfo file(QDir(AppPaths::dir()), setting);
    return file.isFile() ? QPixmap(file.absoluteFilePath()) : QPixmap();
}

} // namespace quil
