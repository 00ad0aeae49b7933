#include "shell/application.h"
#include "shell/principal_view.h"
#include "shell/single_instance.h"
#include "ticket/reports/relatorio_commands.h"
#include "ticket/reports/relatorio_preview.h"
#include "ticket/sale/venda_view.h"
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
    // Synchronisation: the menu command, the state at first show, the windows it refreshes.
    quil::TSyncWindows syncWindows;
    syncWindows.RefreshFichas = [] {
        if (quil::TTicketVendaView *venda = quil::TTicketVendaView::FindVendaForm())
            venda->RefreshFichas();
    };
    quil::InstallSynchronization(principal, syncWindows);
    // Later layers wire the first-show steps and the menu commands here.
    // Cash documents: the A4 preview and the menu commands that print.
    quil::RegisterRelatorioPreview(quil::ShowRelatorioPreview);
    principal.setCommand(quil::TTicketPrincipalView::RetiradaDeCaixa, [] { quil::RelatorioCommands::RetiradaDeCaixa(); });
    principal.setCommand(quil::TTicketPrincipalView::ReimpressaoDeUltimoFechamento,
                         [] { quil::RelatorioCommands::ReimpressaoDeUltimoFechamento(); });
    principal.setCommand(quil::TTicketPrincipalView::RelatorioDeVendas, [] { quil::RelatorioCommands::RelatorioDeVendas(); });
    principal.showMaximized();
    const int code = app.exec();
    quil::CloseTicketConnection();
    return code;
}
