#include "base/app_paths.h"
#include "shell/helpful.h"
#include "base/view.h"
#include "shell/application.h"
#include "shell/principal_view.h"
#include "shell/single_instance.h"
#include "ticket/reports/relatorio_commands.h"
#include "ticket/reports/relatorio_preview.h"
#include "ticket/sale/evento_selecao_view.h"
#include "ticket/sale/sale_shell.h"
#include "ticket/sale/venda_view.h"
#include "ticket/store/ticket_database.h"
#include "ticket/sync/equipamento_download.h"
#include "ticket/sync/sync_shell.h"
#include "update/update_version_view.h"

#include <QEvent>
#include <cstdio>
#include <cstring>
#include <optional>

namespace {

// QUIL_QUIT_AFTER_FIRST_PAINT says "first paint" on stdout once the main window has
// painted, then ends the program: the start-up benchmark times process start to that line.
class QuitAfterFirstPaint : public QObject {
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            // Said once the paint has reached the screen; the program then ends in
            // its own time, which the benchmark does not count.
            QCoreApplication::postEvent(this, new QEvent(QEvent::User), Qt::HighEventPriority);
        }
        return false;
    }

protected:
    void customEvent(QEvent *) override
    {
        std::fputs("first paint\n", stdout);
        std::fflush(stdout);
        QCoreApplication::exit(0);
    }
};

const char Usage[] =
    "Uso: quil-ticket [--folder PASTA] [--full-screen]\n"
    "\n"
    "Terminal de venda de fichas Quil Ticket.\n"
    "\n"
    "  --folder PASTA   pasta do terminal: QuilTicket.properties, o banco QuilTicket.db, os\n"
    "                   logs e Temp (padrão: a pasta do próprio programa); prepare-a com\n"
    "                   quil-ticket-admin init PASTA\n"
    "  --full-screen    abre em tela cheia, sem bordas (a sessão de quiosque do caixa)\n"
    "  --version        mostra a versão do programa\n"
    "  -h, --help       mostra esta ajuda\n";

struct Options {
    QString folder;
    bool fullScreen = false;
};

// The options left after Qt took its own; nothing when they are wrong (said on stderr).
std::optional<Options> parseOptions(const QStringList &arguments)
{
    Options options;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &arg = arguments.at(i);
        if (arg == u"--full-screen") {
            options.fullScreen = true;
        } else if (arg == u"--folder" && i + 1 < arguments.size()) {
            options.folder = arguments.at(++i);
        } else if (arg.startsWith(u"--folder=")) {
            options.folder = arg.mid(9);
        } else {
            std::fprintf(stderr, "Opção desconhecida ou incompleta: %s\n\n%s", qPrintable(arg), Usage);
            return std::nullopt;
        }
    }
    return options;
}

// The terminal's run, holding the one-copy locks until it returns.
int runTerminal(quil::TTicketApplication &app, bool fullScreen)
{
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
    // A fresh terminal takes its equipment row from the web service, by its key.
    quil::TicketEquipamentoDownload::Install();
    quil::TTicketPrincipalView principal;
    quil::InstallSaleWindows(principal);
    QuitAfterFirstPaint quitAfterFirstPaint;
    if (qEnvironmentVariableIsSet("QUIL_QUIT_AFTER_FIRST_PAINT"))
        principal.installEventFilter(&quitAfterFirstPaint);

    // Synchronisation: the menu command, the state at first show, the windows it refreshes.
    quil::TSyncWindows syncWindows;
    syncWindows.LoadEventosAbertos = [] {
        quil::TTicketEventoSelecaoView *selecao = quil::FindEventoSelecaoForm();
        if (selecao)
            selecao->LoadEventosAbertos();
        return selecao != nullptr;
    };
    syncWindows.ShowEventoSelecao = [] { quil::ShowEventoSelecao(); };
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
    // Update: a newer version is offered before anything else of the first show.
    principal.firstShowSteps().CheckUpdate = [&principal] { return quil::CheckUpdate(&principal); };
    if (fullScreen)
        principal.showFullScreen();
    else
        principal.showOnScreen();
    const int code = app.exec();
    quil::CloseTicketConnection();
    return code;
}

} // namespace

int main(int argc, char **argv)
{
    // Help and version need no screen.
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            std::fputs(Usage, stdout);
            return 0;
        }
        if (!std::strcmp(argv[i], "--version")) {
            std::printf("quil-ticket %s\n", qPrintable(quil::FileVersionString(QStringLiteral("/proc/self/exe"))));
            return 0;
        }
    }
    quil::TQuilBaseView::applyDesignScale(argc, argv);
    quil::TTicketApplication app(argc, argv);
    const std::optional<Options> options = parseOptions(QCoreApplication::arguments());
    if (!options)
        return 2;
    if (!options->folder.isEmpty())
        quil::AppPaths::setDir(options->folder);
    const int code = runTerminal(app, options->fullScreen);
    // An update's installer replaces this program: it starts only now that the windows, the
    // store and the locks are closed.
    quil::StartPendingInstaller();
    return code;
}
