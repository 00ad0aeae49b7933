#include "base/app_paths.h"
#include "shell/application.h"
#include "shell/principal_view.h"
#include "shell/single_instance.h"
#include "ticket/reports/relatorio_commands.h"
#include "ticket/reports/relatorio_preview.h"
#include "ticket/sale/sale_shell.h"
#include "ticket/store/ticket_database.h"

int main(int argc, char **argv)
{
    quil::TTicketApplication app(argc, argv);

    quil::SingleInstance instance(quil::AppPaths::dir());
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
    // Cash documents: the A4 preview and the menu commands that print.
    quil::RegisterRelatorioPreview(quil::ShowRelatorioPreview);
    principal.setCommand(quil::TTicketPrincipalView::RetiradaDeCaixa, [] { quil::RelatorioCommands::RetiradaDeCaixa(); });
    principal.setCommand(quil::TTicketPrincipalView::ReimpressaoDeUltimoFechamento,
                         [] { quil::RelatorioCommands::ReimpressaoDeUltimoFechamento(); });
    principal.setCommand(quil::TTicketPrincipalView::RelatorioDeVendas, [] { quil::RelatorioCommands::RelatorioDeVendas(); });
    principal.showOnScreen();
    const int code = app.exec();
    quil::CloseTicketConnection();
    return code;
}
