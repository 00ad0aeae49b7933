#include "shell/application.h"
#include "shell/principal_view.h"
#include "shell/single_instance.h"
#include "ticket/sale/sale_shell.h"
#include "ticket/store/ticket_database.h"

int main(int argc, char **argv)
{
    quil::TTicketApplication app(argc, argv);

    quil::SingleInstance instance;
    if (!instance.tryAcquire()) {
        quil::SecondInstanceBox()->exec();
        return 0;
    }

    quil::PrepareTicketStart();

    // The sale terminal: its store opens first (a store that cannot be opened ends the
    // start with a box that says what to do), then the main window with the event
    // selection, the sale windows, the reprint and cash movement commands.
    if (!quil::OpenTicketStoreAtStart())
        return 1;
    quil::TTicketPrincipalView principal;
    quil::InstallSaleWindows(principal);

    // Later layers wire the first-show steps and the menu commands here.
    principal.showOnScreen();
    const int code = app.exec();
    quil::CloseTicketConnection();
    return code;
}
