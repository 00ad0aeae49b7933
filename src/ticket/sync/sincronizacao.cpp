#include "ticket/sync/sincronizacao.h"

#include "base/exception.h"
#include "base/message_context.h"
#include "base/transfer_progress.h"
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

#include <QElapsedTimer>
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
constexpr qint64 ProgressIntervalMs = 200;

// The steps of one run in order, with the business objects created for it and freed at
// its end.
void runServerSteps(const TransferProgress &progress)
{
    TServerTransfer transfer(progress);
    transfer.DownloadEventos();
    transfer.DownloadFichas();
    transfer.UploadCaixas();
    transfer.UploadReimpressoes();
}

void runWebSteps(const TransferProgress &progress)
{
    TWebTransfer transfer(progress);
    transfer.DownloadEventos();
    // The registers' items go last: they need their registers on the service, and the
    // newest resource must not hold back the sales.
    RunPastRefusals({[&] { transfer.UploadCaixas(); }, [&] { transfer.UploadFichas(); },
                     [&] { transfer.UploadCaixaItens(); }});
}

// Without a window to ask the operator: whether the database the settings file names now
// opens, with a connection of its own, given back open: kept until the run's connection is
// made, it spares the embedded engine closing the database and opening it again. When it
// does not open, `why` says what failed, as check says it.
std::unique_ptr<SqlConnection> serverDatabaseReachable(QString &why)
{
    const TServerConfig config = TServerConfig::Load(TServerConfig::FilePath());
    if (config.Database.trimmed().isEmpty()) {
        why = QStringLiteral("O caminho do banco não está configurado (Server.Database em QuilServer.properties).");
        return nullptr;
    }
    try {
        auto test = std::make_unique<SqlConnection>(NewServerBackend(config, config.Database));
        test->connect();
        return test;
    } catch (const std::exception &e) {
        why = ServerFailureText(config, e);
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
        QString why;
        std::unique_ptr<SqlConnection> reachable;
        if (!(host.IsServerConfigured ? host.IsServerConfigured(why)
                                      : (reachable = serverDatabaseReachable(why)) != nullptr)) {
            MessageContext::Show(why.isEmpty() ? ServidorMessage : ServidorMessage + QLatin1Char('\n') + why, svWarn);
            return TSincronizacaoResult::Refused;
        }
        serverRun.emplace();
        reachable.reset();
        if (!checkServerEquipamento()) {
            MessageContext::Show(EquipamentoMessage, svWarn);
            return TSincronizacaoResult::Refused;
        }
    }

    // The busy window follows the uploads, a few times a second at most.
    TransferProgress progress;
    if (host.ShowProgress) {
        progress = [&host, shown = QElapsedTimer()](const QString &records, qint64 done, qint64 total) mutable {
            if (shown.isValid() && !shown.hasExpired(ProgressIntervalMs) && done != total)
                return;
            shown.start();
            host.ShowProgress(UploadProgressText(records, done, total));
        };
    }
    const auto transfers = [&] { server ? runServerSteps(progress) : runWebSteps(progress); };

    QString error;
    bool failed = false;
    const auto work = [&] {
        try {
            host.RunTransfers ? host.RunTransfers(transfers) : transfers();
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
