/*
 * Implements the three cash menu commands, each checking register state, operator confirmation or
 * the reprint password before building a TTicketRelatorioCTR for that one call and giving it the
 * output. The helpers in the anonymous namespace read the equipment and event persistence
 * singletons directly. The withdrawal is recorded before its receipt prints, so a print failure
 * only produces a warning while the withdrawal stays recorded.
 */
#include "ticket/reports/relatorio_commands.h"

#include "base/message_context.h"
#include "base/notice.h"
#include "ticket/sale/keypad.h"
#include "ticket/sale/senha_view.h"
#include "ticket/sale/valor_view.h"
#include "ticket/store/equipamento.h"
#include "ticket/store/equipamento_dao.h"
#include "ticket/store/evento.h"

namespace quil::RelatorioCommands {

namespace {

// The register counts as open only when an equipment record is loaded and its EQP_CAIXA_SITUACAO
// text equals CaixaAberto; with no equipment loaded it counts as closed.
bool caixaAberto()
{
    const TTicketEquipamentoDAO &dao = TicketEquipamento::Instance().Persistence();
    return !dao.Equipamento.isEmpty() && dao.EquipamentoEQP_CAIXA_SITUACAO.asString() == CaixaAberto;
}

// With no event loaded the receipt gets an empty event name instead of failing.
QString eventoAtual()
{
    const TTicketEventoDAO &dao = TicketEventoInstance().Persistence();
    return dao.Evento.isEmpty() ? QString() : dao.EventoEVE_NOME.asString();
}

// Any answer other than reYes counts as a refusal.
bool confirmed(const QString &question)
{
    return MessageContext::Question(question, reNo) == reYes;
}

} // namespace

void RetiradaDeCaixa(const RelatorioPrintOutput &output)
{
    if (!caixaAberto()) {
        MessageContext::Show(QStringLiteral("O caixa deve estar ABERTO para que seja possível uma retirada."), svWarn);
        return;
    }
    // The open register is selected ahead of CurrentCashRetirada below, which records against it.
    TicketEquipamento::CurrentFilterOpenCash();

    Currency valor;
    {
        TTicketValorView view;
        view.setCaption(QStringLiteral("Retirada de Caixa"));
        // A cancelled keypad records nothing and tells the operator a value is required.
        if (view.exec() != QDialog::Accepted) {
            MessageContext::Show(QStringLiteral("Você deve informar um valor de retirada de caixa."), svWarn);
            return;
        }
        valor = view.Valor();
    }

    // The withdrawal is recorded before printing, so the catch below can only report, never undo
    // it.
    TicketEquipamento::CurrentCashRetirada(valor);
    try {
        TTicketRelatorioCTR ctr;
        ctr.setPrintOutput(output);
        ctr.PrintComprovanteCaixa(eventoAtual(), QStringLiteral("DÉBITO"), QStringLiteral("RETIRADA DO CAIXA"), valor);
    } catch (const std::exception &e) {
        // The money left the drawer: the withdrawal stands, only its receipt is missing.
        MessageContext::Show(QStringLiteral("ATENÇÃO! A retirada de %1 foi registrada, mas o comprovante não foi "
                                            "impresso: %2")
                                 .arg(formatMoney(valor), messageOf(e)),
                             svWarn);
        return;
    }
    // Reached only when the receipt printing or preview returned without throwing.
    TNotice::Show(QStringLiteral("Retirada de %1 registrada").arg(formatMoney(valor)));
}

void ReimpressaoDeUltimoFechamento(const RelatorioPrintOutput &output)
{
    if (!confirmed(QStringLiteral("ATENÇÃO! Tem certeza que deseja reimprimir o último fechamento?")))
        return;
    // A refused password ends the command silently, even after the confirmation was given.
    if (ShowSenha() != QDialog::Accepted)
        return;
    TTicketRelatorioCTR ctr;
    ctr.setPrintOutput(output);
    ctr.ReprintCash();
}

void RelatorioDeVendas(const RelatorioPrintOutput &output)
{
    if (!caixaAberto()) {
        MessageContext::Show(QStringLiteral("ATENÇÃO! O caixa deve estar ABERTO para poder imprimir o relatório!"),
                             svWarn);
        return;
    }
    if (!confirmed(QStringLiteral("ATENÇÃO! Tem certeza que deseja imprimir o relatório das vendas atuais?")))
        return;
    TTicketRelatorioCTR ctr;
    ctr.setPrintOutput(output);
    // PrintRelCash reuses the closing report with the "Relatório de Vendas Atuais" title.
    ctr.PrintRelCash();
}

} // namespace quil::RelatorioCommands
