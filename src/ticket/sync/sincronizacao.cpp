#include "ticket/sync/sincronizacao.h"

#include "base/exception.h"
#include "base/message_context.h"
#include "server/equipamento_bc.h"
#include "server/firebird_backend.h"
#include "server/server_config.h"
#include "server/server_database.h"
#include "shell/ticket_config.h"
#include "ticket/store/equipamento.h"
#include "ticket/store/equipamento_bc.h"
#include "ticket/store/evento.h"
#include "ticket/store/ficha_bc.h"
#include "ticket/sync/server_transfer.h"
#include "ticket/sync/web_transfer.h"

#include <optional>
#include <vector>

namespace quil {

namespace {

const QString CaixaAbertoMessage = QStringLiteral("ATENÇÃO! O seu caixa está ABERTO. Impossível sincronizar!");
const QString ServidorMessage = QStringLiteral(
    "ATENÇÃO! Não foi possível se conectar com o banco de dados do servidor local! Impossível sincronizar o sistema.");
const QString EquipamentoMessage = QStringLiteral(
    "ATENÇÃO! Seu equipamento não foi localizado no servidor interno. Impossível continuar. Tente sincronizar o servidor.");
const QString SucessoMessage = QStringLiteral("Informações sincronizadas com sucesso! ");
const QString ErroMessage = QStringLiteral("ATENÇÃO! Ocorreu um erro ao sincronizar as informações! ");

// The steps of one run in order, with the business objects created for it and freed at
// its end.
void runServerSteps()
{
    TServerTransfer transfer;
    transfer.DownloadEventos();
    transfer.DownloadFichas();
    transfer.UploadCaixas();
    transfer.UploadReimpressoes();
}

void runWebSteps()
{
    TWebTransfer transfer;
    transfer.DownloadEventos();
    RunPastRefusals({[&] { transfer.UploadCaixas(); }, [&] { transfer.UploadFichas(); }});
}

// Without a window to ask the operator: whether the database the settings file names now
// opens, with a connection of its own, given back open: kept until the run's connection is
// made, it spares the embedded engine closing the database and opening it again.
std::unique_ptr<SqlConnection> serverDatabaseReachable()
{
    try {
        const TServerConfig config = TServerConfig::Load(TServerConfig::FilePath());
        if (config.Database.isEmpty())
            return nullptr;
        auto test = std::make_unique<SqlConnection>(
            std::make_unique<FirebirdBackend>(config.Database, config.User, config.Password, config.Charset));
        test->connect();
        return test;
    } catch (const std::exception &) {
        return nullptr;
    }
}

// The server connection of one run: made afresh from the settings (the setup dialog may
// just have stored another path) and freed whichever way the run ends.
class ServerRun {
public:
    ServerRun()
    {
        TServerConfig::SetInstance(std::nullopt);
        CloseServerConnection();
        try {
            ServerConnection().connect();
        } catch (...) {
            CloseServerConnection();
            throw;
        }
    }
    ~ServerRun() { CloseServerConnection(); }
    ServerRun(const ServerRun &) = delete;
    ServerRun &operator=(const ServerRun &) = delete;
};

// The terminal takes its description and courtesy flag from its row on the server; false
// when the server does not know it or has withdrawn it.
bool checkServerEquipamento()
{
    TTicketEquipamentoBC &terminal = TicketEquipamento::Instance();
    std::optional<ServerEquipamento> registered =
        TServerEquipamentoBC().FindRegistered(terminal.Persistence().EquipamentoEQP_APIKEY.asString());
    if (!registered)
        return false;
    terminal.SaveDescricao(registered->descricao, registered->cortesia);
    return true;
}

} // namespace

TSincronizacaoResult Sincronizar(const TSincronizacaoHost &host)
{
    if (TicketEquipamento::Instance().Persistence().EquipamentoEQP_CAIXA_SITUACAO.asString() == CaixaAberto) {
        MessageContext::Show(CaixaAbertoMessage, svWarn);
        return TSincronizacaoResult::Refused;
    }
    const bool server = !TicketConfig().IsWebConnection();
    std::optional<ServerRun> serverRun;
    if (server) {
        std::unique_ptr<SqlConnection> reachable;
        if (!(host.IsServerConfigured ? host.IsServerConfigured() : (reachable = serverDatabaseReachable()) != nullptr)) {
            MessageContext::Show(ServidorMessage, svWarn);
            return TSincronizacaoResult::Refused;
        }
        serverRun.emplace();
        reachable.reset();
        if (!checkServerEquipamento()) {
            MessageContext::Show(EquipamentoMessage, svWarn);
            return TSincronizacaoResult::Refused;
        }
    }

    QString error;
    bool failed = false;
    const auto work = [&] {
        try {
            server ? runServerSteps() : runWebSteps();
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
