#include "ticket/sync/sincronizacao.h"

#include "base/exception.h"
#include "base/message_context.h"
#include "shell/ticket_config.h"
#include "ticket/store/equipamento.h"
#include "ticket/store/equipamento_bc.h"
#include "ticket/store/evento.h"
#include "ticket/store/evento_bc.h"
#include "ticket/store/ficha_bc.h"

#include <vector>

namespace quil {

namespace {

const QString CaixaAbertoMessage = QStringLiteral("ATENÇÃO! O seu caixa está ABERTO. Impossível sincronizar!");
const QString ServidorMessage = QStringLiteral(
    "ATENÇÃO! Não foi possível se conectar com o banco de dados do servidor local! Impossível sincronizar o sistema.");
const QString SucessoMessage = QStringLiteral("Informações sincronizadas com sucesso! ");
const QString ErroMessage = QStringLiteral("ATENÇÃO! Ocorreu um erro ao sincronizar as informações! ");

// The steps of one run, created for it and freed at its end.
struct Steps {
    TTicketEventoBC evento;
    TTicketFichaBC ficha;
    TTicketEquipamentoBC equipamento;

    void runWeb()
    {
        evento.WebDownload();
        equipamento.WebUpload();
        ficha.WebUpload();
    }
};

} // namespace

TSincronizacaoResult Sincronizar(const TSincronizacaoHost &host)
{
    if (TicketEquipamento::Instance().Persistence().EquipamentoEQP_CAIXA_SITUACAO.asString() == CaixaAberto) {
        MessageContext::Show(CaixaAbertoMessage, svWarn);
        return TSincronizacaoResult::Refused;
    }
    if (!TicketConfig().IsWebConnection()) {
        // The server store's steps are not part of this build yet: only the answer of an
        // unreachable server database is possible.
        MessageContext::Show(ServidorMessage, svWarn);
        return TSincronizacaoResult::Refused;
    }

    Steps steps;
    QString error;
    bool failed = false;
    const auto work = [&] {
        try {
            steps.runWeb();
        } catch (const std::exception &e) {
            failed = true;
            error = messageOf(e);
        }
        if (host.RefreshWindows)
            host.RefreshWindows();
    };
    if (host.RunBusy)
        host.RunBusy(work);
    else
        work();

    if (host.ShowSynchronized)
        host.ShowSynchronized(!failed);
    if (failed) {
        MessageContext::Show(ErroMessage + error, svError);
        return TSincronizacaoResult::Failed;
    }
    MessageContext::Show(SucessoMessage, svInfo);
    return TSincronizacaoResult::Succeeded;
}

void RefreshSyncWindows(const TSyncWindows &windows)
{
    if (!(windows.LoadEventosAbertos && windows.LoadEventosAbertos())) {
        TicketEventoRefresh();
        if (TicketEventoInstance().Persistence().Evento.isEmpty() && windows.ShowEventoSelecao)
            windows.ShowEventoSelecao();
    }
    if (windows.RefreshFichas)
        windows.RefreshFichas();
}

bool WorkOutSynchronized()
{
    if (TTicketFichaBC().Persistence().CountFichas() == 0)
        return false;
    if (TTicketEquipamentoBC().Persistence().CountCaixasOffline() > 0)
        return false;
    if (TTicketFichaBC().Persistence().CountVendasOffline() > 0)
        return false;
    if (TTicketFichaBC().Persistence().CountReimpressoesOffline() > 0)
        return false;
    return true;
}

} // namespace quil
