#pragma once

#include <QPixmap>

namespace quil {

// The picture the settings name in "Ticket.AppLogo" (a path relative to the terminal
// folder, or absolute); null when the setting is empty or the file is missing or no image.
QPixmap TicketAppLogo();

} // namespace quil
