#include "base/app_paths.h"
#include "shell/application.h"
#include "shell/principal_view.h"
#include "shell/single_instance.h"
#include "ticket/reports/relatorio_commands.h"
#include "ticket/reports/relatorio_preview.h"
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

    quil::TTicketPrincipalView principal;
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
