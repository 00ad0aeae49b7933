/*
 * Connects the terminal's start-up and main window to the sale windows. OpenTicketStoreAtStart
 * opens the store connection before anything else uses it. On failure it logs and shows a message
 * that tells a missing file apart from one that cannot be opened. InstallSaleWindows then
 * registers the event selection, two menu commands and the close question on the main window. Each
 * command checks the cash register state, or asks for confirmation and the release password,
 * before opening its modal window.
 */
#include "ticket/sale/sale_shell.h"

#include "base/app_paths.h"
#include "base/log.h"
#include "base/message_context.h"
#include "shell/principal_view.h"
#include "ticket/sale/caixa_view.h"
#include "ticket/sale/evento_selecao_view.h"
#include "ticket/sale/reimpressao_view.h"
#include "ticket/sale/senha_view.h"
#include "ticket/sale/venda_view.h"
#include "ticket/store/equipamento.h"
#include "ticket/store/equipamento_dao.h"
#include "ticket/store/ticket_database.h"

#include <QDialog>
#include <QFileInfo>

namespace quil {

namespace {

QString databaseProblem(const QString &path, const QString &cause)
{
    const QString folder = QFileInfo(path).absolutePath();
    // A missing file gets the install instructions with its folder; any other failure gets the
    // cause and the check command. Both messages end by saying the system will close.
    if (!QFileInfo::exists(path))
        return QStringLiteral("ATENÇÃO! O banco de dados do terminal não foi encontrado:\n%1\n\n"
                              "Este terminal ainda não foi instalado. Peça ao técnico para instalá-lo com o comando\n"
                              "quil-ticket-admin init \"%2\"\n\nO sistema será encerrado.")
            .arg(path, folder);
    return QStringLiteral("ATENÇÃO! Não foi possível abrir o banco de dados do terminal:\n%1\n\nMotivo: %2\n\n"
                          "Confira se a chave \"Ticket.DatabaseKey\" de QuilTicket.properties é a da instalação "
                          "e se o arquivo não foi danificado. O comando\nquil-ticket-admin check \"%3\"\n"
                          "mostra o que está errado. Um arquivo danificado deve ser substituído por uma cópia de "
                          "segurança. Chame o técnico.\n\nO sistema será encerrado.")
        .arg(path, cause, folder);
}

} // namespace

bool OpenTicketStoreAtStart()
{
    try {
        // The call is made only to open the connection; any std::exception it throws counts as
        // failure.
        TicketConnection();
        return true;
    } catch (const std::exception &e) {
        const QString problem = databaseProblem(AppPaths::file(QStringLiteral("QuilTicket.db")), messageOf(e));
        Log::error(problem);
        MessageContext::Show(problem, svError);
        return false;
    }
}

void InstallSaleWindows(TTicketPrincipalView &principal)
{
    principal.firstShowSteps().ShowEventoSelecao = [] { ShowEventoSelecao(); };
    principal.setCommand(TTicketPrincipalView::ConsultaMovimentacaoDoCaixa, ConsultaMovimentacaoCaixa);
    principal.setCommand(TTicketPrincipalView::ReimpressaoDeVendas, ReimpressaoDeVendas);
    // The lambda keeps a reference to principal, the same window that later calls it.
    principal.setCloseQuestion([&principal] { return PerguntaAoFechar(principal); });
}

void ConsultaMovimentacaoCaixa()
{
    TTicketEquipamentoDAO &equipamento = TicketEquipamento::Instance().Persistence();
    // Only an open cash register can be consulted; in any other state a warning is shown and no
    // window opens.
    if (equipamento.EquipamentoEQP_CAIXA_SITUACAO.asString() != CaixaAberto) {
        MessageContext::Show(QStringLiteral("O caixa deve estar ABERTO para que seja possível fazer a consulta."), svWarn);
        return;
    }
    TicketEquipamento::CurrentFilterOpenCash();
    ShowModalView<TTicketCaixaView>();
}

void ReimpressaoDeVendas()
{
    // Three gates come in order: a question that defaults to No, the release password, and then
    // the reprint window.
    if (MessageContext::Question(QStringLiteral("ATENÇÃO! Tem certeza que deseja reimprimir algumas fichas?"), reNo)
        != reYes)
        return;
    if (ShowSenha() != QDialog::Accepted)
        return;
    ShowReimpressao();
}

QString PerguntaAoFechar(const TTicketPrincipalView &principal)
{
    const TTicketVendaView *venda = TTicketVendaView::FindVendaForm(*principal.mdiArea());
    // A sale window in any state other than Ocioso counts as a sale under way. No sale window
    // found means none.
    if (venda && venda->state() != TTicketVendaView::State::Ocioso)
        return QStringLiteral("ATENÇÃO! Existe uma venda em andamento. Tem certeza que deseja sair do sistema?");
    // Read anew rather than through the equipment instance, whose first use may download.
    TTicketEquipamentoDAO dao;
    dao.FecthAll(dao.Equipamento);
    if (dao.EquipamentoEQP_CAIXA_SITUACAO.asString() == CaixaAberto)
        return QStringLiteral("ATENÇÃO! O caixa está aberto. Tem certeza que deseja sair do sistema?");
    // An empty string tells the main window to close without asking.
    return {};
}

} // namespace quil
