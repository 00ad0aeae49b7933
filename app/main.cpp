#include "shell/application.h"
#include "shell/principal_view.h"
#include "shell/single_instance.h"
#include "ticket/store/ticket_database.h"
#include "ticket/sync/sync_shell.h"

int main(int argc, char **argv)
{
    quil::TTicketApplication app(argc, argv);

    quil::SingleInstance instance;
    if (!instance.tryAcquire()) {
        quil::SecondInstanceBox()->exec();
        return 0;
    }

    quil::PrepareTicketStart();

    quil::TTicketPrincipalView principal;
    quil::InstallSynchronization(principal);
    // Later layers wire the first-show steps and the menu commands here.
    principal.showMaximized();
    const int code = app.exec();
    quil::CloseTicketConnection();
    return code;
}
