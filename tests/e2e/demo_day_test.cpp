// A whole day at the stand on the demo installation, through the operator's windows: the
// real terminal store and settings laid out by `quil-ticket-admin demo`, the real demo back
// end (quil-web) on its server database, the real print queue QuilPDF.

#include "base/app_paths.h"
#include "base/grid_view.h"
#include "base/mdi_child_view.h"
#include "base/sql_connection.h"
#include "platform/printers.h"
#include "server/firebird_backend.h"
#include "server/server_config.h"
#include "shell/application.h"
#include "shell/principal_view.h"
#include "shell/properties_file.h"
#include "shell/ticket_config.h"
#include "support/back_office_client.h"
#include "support/printout.h"
#include "support/recording_appender.h"
#include "support/modal_driver.h"
#include "ticket/reports/relatorio_commands.h"
#include "ticket/sale/evento_selecao_view.h"
#include "ticket/sale/keypad.h"
#include "ticket/sale/reimpressao_view.h"
#include "ticket/sale/sale_shell.h"
#include "ticket/sale/senha_view.h"
#include "ticket/sale/valor_view.h"
#include "ticket/sale/venda_view.h"
#include "ticket/store/equipamento.h"
#include "ticket/store/evento.h"
#include "ticket/store/ticket_database.h"
#include "ticket/sync/sync_shell.h"
#include "tools/ticket_admin.h"
#include "web/config.h"

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocale>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <map>

namespace quil {
namespace {

// The CUPS queue that writes PDFs; SetUp skips the test when it is not installed.
const QString Queue = QStringLiteral("QuilPDF");
// Where the queue's PDFs land; printouts reads only this folder.
const QString PdfFolder = QStringLiteral("/var/spool/cups-pdf/quil");
// Name of the demo event chosen on the event selection screen.
const QString Evento = QStringLiteral("Festa Junina da Vila");

using Col = TTicketVendaView::FichasColumn;

// Formats a Currency as the Brazilian locale does, with two decimals: 150 units gives 150,00 and
// 1234.5 gives 1.234,50.
QString money(const Currency &value)
{
    return QLocale(QLocale::Portuguese, QLocale::Brazil).toString(value.toPlainString(2).toDouble(), 'f', 2);
}

using test::onNextModal;

// A fatal assertion here returns only from tap, not from its caller, so the caller goes on; the
// object name identifies the failing button.
void tap(QAbstractButton *button)
{
    ASSERT_TRUE(button->isVisible() && button->isEnabled()) << button->objectName().toStdString();
    QTest::mouseClick(button, Qt::LeftButton);
}

// Each character taps one keypad button: a comma taps the comma button, anything else the digit of
// that value.
void tapKeys(TKeypad *keypad, const QString &keys)
{
    for (QChar k : keys)
        tap(k == QLatin1Char(',') ? keypad->commaButton() : keypad->digitButton(k.digitValue()));
}

// The demo back end as scripts/run starts it, on a free port; stopped with the test.
class DemoBackEnd {
public:
    // Creates the organiser account first, then starts the server on port 0 and waits up to a
    // minute for its first output line, which must be its listening address.
    explicit DemoBackEnd(const QString &database)
    {
        // The organiser's account, its password on the standard input as a script gives it.
        QProcess addUser;
        addUser.start(QStringLiteral(QUIL_WEB_PROGRAM),
                      {QStringLiteral("--database"), database, QStringLiteral("add-user"), QStringLiteral("organizador")});
        // closeWriteChannel after the password sends end of input, so add-user does not wait for
        // more.
        addUser.write("senha-do-dia\n");
        addUser.closeWriteChannel();
        addUser.waitForFinished(60000);
        // Forwards the server's error output to the test's, leaving standard output for the
        // address line read below.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(QUIL_WEB_PROGRAM),
                        {QStringLiteral("--database"), database, QStringLiteral("--port"), QStringLiteral("0")});
        const QDeadlineTimer deadline(60000);
        // Polls every 200 ms and stops early if the server exits, in which case no address line is
        // read.
        while (!m_process.canReadLine() && !deadline.hasExpired() && m_process.state() != QProcess::NotRunning)
            m_process.waitForReadyRead(200);
        const QString address = QString::fromUtf8(m_process.readLine()).trimmed();
        // The port is the text after the last colon: an address ending in :43210 gives 43210. Any
        // other line leaves m_port at 0, which startTerminal rejects.
        if (address.startsWith(QLatin1String("http://127.0.0.1:")))
            m_port = quint16(address.section(QLatin1Char(':'), -1).toUInt());
    }
    ~DemoBackEnd()
    {
        // Asks the server to stop, and kills it if it has not exited within ten seconds.
        m_process.terminate();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
    }

    quint16 port() const { return m_port; }

    // The back end's dashboard, as the signed-in organiser's browser gets it.
    QString page() const
    {
        // Signs in as the organiser account created in the constructor and returns the dashboard
        // HTML.
        return test::SignedInPage(m_port, QStringLiteral("organizador"), QStringLiteral("senha-do-dia"));
    }

private:
    QProcess m_process;
    quint16 m_port = 0;
};

// What a print job of the queue became: its PDF, once cups-pdf finished it.
struct Printout {
    QString pdf;
    QString text;
};

// The complete PDFs of the queue whose title starts with `title`, written since `since`.
std::vector<Printout> printouts(const QString &title, const QDateTime &since)
{
    std::vector<Printout> found;
    const QDir dir(PdfFolder);
    // Matches the queue's file names, with the title first and the job number after; QDir::Time
    // lists the newest first.
    for (const QFileInfo &file : dir.entryInfoList({title + QStringLiteral("*-job_*.pdf")}, QDir::Files, QDir::Time)) {
        QFile pdf(file.filePath());
        // A file modified more than a second before since belongs to an earlier run; the
        // one-second slack covers coarse file times. A PDF not yet ending with its %%EOF trailer
        // is still being written and is skipped for now.
        if (file.lastModified() < since.addSecs(-1) || !pdf.open(QIODevice::ReadOnly)
            || !pdf.readAll().trimmed().endsWith("%%EOF"))
            continue;
        found.push_back({file.filePath(), test::pdfText(file.filePath())});
    }
    return found;
}

// How many times each barcode of the ticket pages written since `since` was read back.
std::map<QString, int> scannedTickets(const QDateTime &since)
{
    std::map<QString, int> scanned;
    const QTemporaryDir pages;
    int n = 0;
    for (const Printout &p : printouts(QStringLiteral("QuilTicket-Ficha"), since)) {
        // Takes each form feed in the extracted text as one page.
        const int count = int(p.text.count(QLatin1Char('\f')));
        for (int page = 1; page <= count; ++page) {
            // n runs over all PDFs, so each page image gets its own file in the temporary folder.
            const QString png = pages.filePath(QStringLiteral("page%1.png").arg(++n));
            // Renders each page at 300 dpi, then counts every barcode read from it.
            test::pdfPageToPng(p.pdf, page, 300, png);
            for (const QString &code : test::scanBarcodes(png))
                ++scanned[code];
        }
    }
    return scanned;
}

class DemoDayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without the queue no printout could appear, so the test is skipped rather than failed.
        if (!Printers::isInstalled(Queue))
            GTEST_SKIP() << "CUPS has no queue \"QuilPDF\": scripts/cups-setup prepares it where CUPS can run";
        ASSERT_TRUE(m_dir.isValid());
        folder = m_dir.filePath(QStringLiteral("demo"));
    }

    void TearDown() override
    {
        // Sub-windows are deleted before the main window. The store connection, web settings and
        // ticket settings are then dropped, and the application folder scope goes last.
        if (principal) {
            for (QMdiSubWindow *sub : principal->mdiArea()->subWindowList())
                delete sub;
            principal.reset();
        }
        CloseTicketConnection();
        TWebConfig::SetInstance(std::nullopt);
        ResetTicketConfig();
        m_scope.reset();
    }

    // The demo installation with its back end, and the terminal started on it as the
    // program starts: store first, then the main window with its commands.
    void startTerminal(DemoMode mode)
    {
        // Lays out the demo store and settings in folder for the mode, then starts the back end on
        // the server database it created.
        DemoInstallation(folder, Queue, mode, m_dir.filePath(QStringLiteral("demo-keys")));
        backEnd = std::make_unique<DemoBackEnd>(QDir(folder).filePath(QLatin1String(DemoServerDatabase)));
        ASSERT_NE(backEnd->port(), 0) << "quil-web did not say where it listens";
        // Writes the back end's actual port into the web settings file before the terminal reads
        // it.
        PropertiesFile web = PropertiesFile::load(QDir(folder).filePath(QLatin1String(TWebConfig::FileName)));
        web.setValue(QStringLiteral("Web.Port"), QString::number(backEnd->port()));
        web.save();

        // Points the application at the demo folder; the config resets after it make the next
        // reads load the demo's settings rather than cached ones.
        m_scope = std::make_unique<ScopedAppDir>(folder);
        ResetTicketConfig();
        TWebConfig::SetInstance(std::nullopt);
        ApplyTicketSkin();
        ASSERT_TRUE(OpenTicketStoreAtStart());
        principal = std::make_unique<TTicketPrincipalView>();
        InstallSaleWindows(*principal);
        TSyncWindows windows;
        // Reports whether an event selection form was open to reload; with none open it gives
        // false.
        windows.LoadEventosAbertos = [] {
            TTicketEventoSelecaoView *selecao = FindEventoSelecaoForm();
            if (selecao)
                selecao->LoadEventosAbertos();
            return selecao != nullptr;
        };
        windows.ShowEventoSelecao = [] { ShowEventoSelecao(); };
        windows.RefreshFichas = [] {
            if (TTicketVendaView *venda = TTicketVendaView::FindVendaForm())
                venda->RefreshFichas();
        };
        InstallSynchronization(*principal, windows);
        // Wires the withdrawal and sales report commands to their RelatorioCommands entries.
        principal->setCommand(TTicketPrincipalView::RetiradaDeCaixa, [] { RelatorioCommands::RetiradaDeCaixa(); });
        principal->setCommand(TTicketPrincipalView::RelatorioDeVendas, [] { RelatorioCommands::RelatorioDeVendas(); });
        principal->resize(1024, 768);
        principal->show();
        QCoreApplication::processEvents();
    }

    // A menu entry, chosen as the operator does.
    void menu(TTicketPrincipalView::MenuEntry entry)
    {
        // Collects the menu's actions without separators, so a MenuEntry value indexes only the
        // entries the operator sees.
        QList<QAction *> entries;
        for (QAction *action : principal->PopupMenu()->actions())
            if (!action->isSeparator())
                entries << action;
        // Checks that the index exists before at() is called.
        ASSERT_GT(entries.size(), int(entry));
        entries.at(entry)->trigger();
        QCoreApplication::processEvents();
    }

    void synchronise()
    {
        // Clears earlier messages so the check below sees only this synchronisation's, which must
        // be exactly one success message.
        messages.clear();
        menu(TTicketPrincipalView::Sincronizar);
        ASSERT_EQ(messages.texts(), QStringList{QStringLiteral("Informações sincronizadas com sucesso! ")});
    }

    int rowOf(QAbstractItemModel *model, int column, const QString &text)
    {
        // Compares case-insensitively; on no match it records a non-fatal failure and returns row
        // 0 so the caller goes on.
        for (int r = 0; r < model->rowCount(); ++r)
            if (model->index(r, column).data().toString().compare(text, Qt::CaseInsensitive) == 0)
                return r;
        ADD_FAILURE() << "no row " << text.toStdString();
        return 0;
    }

    // One sale on the sale screen: the units of each ficha, paid with `paid`.
    void sell(TTicketVendaView &venda, const std::vector<std::pair<QString, int>> &units, const QString &paid)
    {
        // Starts a sale and taps each ficha's add cell once per unit. It then finishes, enters the
        // amount paid on the keypad and prints.
        tap(venda.BtnIniciar());
        QTableView *grid = venda.GrdFichas();
        for (const auto &[descricao, n] : units) {
            // Rows are found by the upper-cased description.
            const QModelIndex plus =
                grid->model()->index(rowOf(grid->model(), Col::ColDescricao, descricao.toUpper()), Col::ColAdicionar);
            // Scrolls first so the add cell is visible and visualRect gives a point inside the
            // viewport.
            grid->scrollTo(plus);
            for (int i = 0; i < n; ++i)
                QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(plus).center());
        }
        tap(venda.BtnFinalizar());
        tapKeys(venda.Keypad(), paid);
        tap(venda.BtnImprimir());
        QCoreApplication::processEvents();
    }

    // The day on the sale screen and the menu; what the back end must hold afterwards is
    // checked by the caller.
    void sellADay()
    {
        messages.clear();
        TTicketEventoSelecaoView *selecao = FindEventoSelecaoForm();
        // The day begins with the event selection already shown; the demo event is chosen by
        // tapping its Selecione cell.
        ASSERT_TRUE(selecao) << "the event selection opens at the first show";
        test::saveArtifact(principal->grab().toImage(), QStringLiteral("e2e-eventos.png"));
        TQuilGridView *eventos = selecao->GrdEventos();
        const int row = rowOf(eventos->model(), TEventosTmp::EVE_NOME, Evento);
        QTest::mouseClick(eventos->viewport(), Qt::LeftButton, {}, eventos->cellRect(row, TEventosTmp::Selecione).center());
        QCoreApplication::processEvents();
        TTicketVendaView *venda = TTicketVendaView::FindVendaForm();
        ASSERT_TRUE(venda);

        // Registered before the tap, since opening the register shows a modal amount dialog that
        // blocks until answered; the handler enters 100 as the opening float.
        onNextModal<TTicketValorView>([](TTicketValorView &valor) {
            tapKeys(valor.Keypad(), QStringLiteral("100"));
            tap(valor.BtnConfirmar());
        });
        tap(venda->BtnAbrirCaixa());
        // The register must then be recorded as open in the terminal's equipment record.
        ASSERT_EQ(TicketEquipamento::Instance().Persistence().EquipamentoEQP_CAIXA_SITUACAO.asString(),
                  QStringLiteral("Aberto"));

        for (const Venda &v : m_vendas)
            sell(*venda, v.units, v.paid);
        test::saveArtifact(principal->grab().toImage(), QStringLiteral("e2e-venda.png"));
        // No message may have been shown during the sales; any that were are joined with | in the
        // failure.
        ASSERT_TRUE(messages.texts().isEmpty()) << messages.texts().join(QLatin1Char('|')).toStdString();

        // Answers the withdrawal dialog with 30 when the menu entry opens it.
        onNextModal<TTicketValorView>([](TTicketValorView &valor) {
            tapKeys(valor.Keypad(), QStringLiteral("30"));
            tap(valor.BtnConfirmar());
        });
        menu(TTicketPrincipalView::RetiradaDeCaixa);

        // A reprint of the first ticket of the day, behind the day's password.
        const QDate today = QDate::currentDate();
        // The day's password is the product of day, month and year, computed in 64 bits.
        const QString senha = QString::number(qint64(today.day()) * today.month() * today.year());
        onNextModal<TTicketSenhaView>([this, senha](TTicketSenhaView &view) {
            // Armed inside the password handler, so it waits for the reprint window that opens
            // after the password is confirmed.
            onNextModal<TTicketReimpressaoView>([this](TTicketReimpressaoView &reimpressao) {
                tap(reimpressao.BtnPesquisar());
                // Keeps the EAN of the first listed sale, the one selected and reprinted next.
                reimpressa = reimpressao.Registro().row(0).FVE_EAN;
                TQuilGridView *grid = reimpressao.GrdRegistros();
                QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->cellRect(0, 0).center());
                tap(reimpressao.BtnConfirmar());
            });
            tapKeys(view.Keypad(), senha);
            tap(view.BtnConfirmar());
        });
        // Queues a yes for the next question shown after this entry is chosen.
        messages.answerNext(reYes);
        menu(TTicketPrincipalView::ReimpressaoDeVendas);

        messages.answerNext(reYes);
        menu(TTicketPrincipalView::RelatorioDeVendas);

        messages.answerNext(reYes);
        // Answered yes by the line above; the register must then read as closed.
        tap(venda->BtnFecharCaixa());
        ASSERT_EQ(TicketEquipamento::Instance().Persistence().EquipamentoEQP_CAIXA_SITUACAO.asString(),
                  QStringLiteral("Fechado"));
        ASSERT_TRUE(messages.texts().isEmpty()) << messages.texts().join(QLatin1Char('|')).toStdString();
    }

    // The server database of the demo, opened as any other program of the site would.
    std::unique_ptr<SqlConnection> serverDatabase()
    {
        // Uses the default server login settings with the demo's server database file.
        const TServerConfig login;
        return std::make_unique<SqlConnection>(std::make_unique<FirebirdBackend>(
            QDir(folder).filePath(QLatin1String(DemoServerDatabase)), login.User, login.Password));
    }

    QString folder;
    // Set by the reprint handler in sellADay; day checks that it names a sale of the day.
    QString reimpressa; // the sale reprinted
    // Records the message boxes shown and supplies queued answers to their questions.
    test::RecordingAppender messages;
    std::unique_ptr<DemoBackEnd> backEnd;
    std::unique_ptr<TTicketPrincipalView> principal;

    // The day's sales: two vias of the combo and, in web mode, a free ficha; then a plain sale.
    struct Venda {
        std::vector<std::pair<QString, int>> units;
        QString paid;
    };
    // Filled by day before the terminal starts; sellADay sells each entry in order.
    std::vector<Venda> m_vendas;

    void day(DemoMode mode);

private:
    QTemporaryDir m_dir;
    std::unique_ptr<ScopedAppDir> m_scope;
};

void DemoDayTest::day(DemoMode mode)
{
    std::vector<std::pair<QString, int>> first{{QStringLiteral("Pastel"), 2},
                                               {QStringLiteral("Combo Pastel e Refrigerante"), 1}};
    // Only web mode adds the free ficha to the first sale.
    if (mode == DemoMode::Web)
        first.emplace_back(QStringLiteral("Cortesia da Casa"), 1);
    // The first sale is paid with 50; the second, three Quentão, is paid with 20.
    m_vendas = {{first, QStringLiteral("50")}, {{{QStringLiteral("Quentão"), 3}}, QStringLiteral("20")}};

    const QDateTime start = QDateTime::currentDateTime();
    startTerminal(mode);
    // A fatal failure in a helper returns only from the helper, so day has to stop here itself.
    if (HasFatalFailure())
        return;
    synchronise();
    sellADay();
    if (HasFatalFailure())
        return;
    synchronise();

    // The terminal's record of the day.
    SqlConnection &terminal = TicketConnection();
    std::map<QString, Currency> vendas; // by FVE_EAN
    std::map<QString, int> tickets;     // tickets each sale prints: one per via, or one
    Currency vendido;
    // Reads every sale the terminal recorded, with its value and the number of vias of its ficha.
    for (RowIterator r = terminal.asIterator(QStringLiteral(
             "SELECT FVE_EAN, FVE_VALOR, (SELECT COUNT(*) FROM FICHA_VIA WHERE FIV_FIC_ID = FVE_FIC_ID) AS VIAS"
             " FROM FICHA_VENDA"));
         r.hasNext();) {
        const QString ean = r.field(QStringLiteral("FVE_EAN")).asString();
        vendas[ean] = r.field(QStringLiteral("FVE_VALOR")).asCurrency();
        // A ficha with no vias still prints one ticket.
        tickets[ean] = std::max(1, r.field(QStringLiteral("VIAS")).asInteger());
        vendido = vendido + vendas[ean];
    }
    {
        // One row per unit tapped, at the catalogue's price.
        size_t unidades = 0;
        Currency esperado;
        for (const Venda &v : m_vendas) {
            for (const auto &[descricao, n] : v.units) {
                // Web mode sells 2 + 1 + 1 + 3 = 7 units and server mode 6; each unit must be its
                // own sale row.
                unidades += size_t(n);
                // Prices come from the terminal's catalogue, so the expected total follows the
                // demo's prices.
                const Currency preco =
                    terminal.asValue(QStringLiteral("SELECT FIC_VALOR FROM FICHA WHERE FIC_DESCRICAO = ?"), {descricao})
                        .toCurrency();
                for (int i = 0; i < n; ++i)
                    esperado = esperado + preco;
            }
        }
        ASSERT_EQ(vendas.size(), unidades);
        EXPECT_EQ(vendido, esperado);
    }
    // The reprint must refer to a sale recorded on the terminal.
    ASSERT_TRUE(vendas.count(reimpressa)) << "the reprint window listed the day's sales";
    // After the final synchronisation, no sale, register or reprint row may remain marked as not
    // sent.
    EXPECT_EQ(terminal.asInteger(QStringLiteral("SELECT COUNT(*) FROM FICHA_VENDA WHERE FVE_ONLINE = 0")), 0);
    EXPECT_EQ(terminal.asInteger(QStringLiteral("SELECT COUNT(*) FROM EQUIPAMENTO_CAIXA WHERE EQC_ONLINE = 0")), 0);
    EXPECT_EQ(terminal.asInteger(QStringLiteral("SELECT COUNT(*) FROM FICHA_REIMPRESSAO WHERE FRE_ONLINE = 0")), 0);

    // Every ticket came out of the printer with its sale's barcode: once per via, and the
    // reprinted one again.
    std::map<QString, int> expected = tickets;
    // The reprinted sale is expected at twice its ticket count: a ficha with two vias that was
    // reprinted gives 4.
    expected[reimpressa] += tickets[reimpressa];
    std::map<QString, int> scanned;
    // Polls the printed tickets for up to two minutes, every 250 ms, until the counts match
    // exactly.
    const QDeadlineTimer printing(120000);
    do {
        scanned = scannedTickets(start);
        for (auto it = scanned.begin(); it != scanned.end();)
            it = expected.count(it->first) ? std::next(it) : scanned.erase(it); // other programs' jobs
        if (scanned == expected)
            break;
        QThread::msleep(250);
    } while (!printing.hasExpired());
    EXPECT_EQ(scanned, expected);

    // The sales report and the closing report: AB + VE - RE of the day's figures.
    const Currency abertura = Currency::fromUnits(100);
    const Currency retirada = Currency::fromUnits(30);
    // With abertura 100 and retirada 30, a day that sold 45,00 must show + 100,00, + 45,00, -
    // 30,00 and = 115,00.
    const QStringList figures{QStringLiteral("+ %1").arg(money(abertura)), QStringLiteral("+ %1").arg(money(vendido)),
                              QStringLiteral("- %1").arg(money(retirada)),
                              QStringLiteral("= %1").arg(money(abertura + vendido - retirada))};
    const auto hasFigures = [&](const QString &text) {
        return std::all_of(figures.begin(), figures.end(), [&](const QString &f) { return text.contains(f); });
    };
    bool fechamento = false;
    bool vendasAtuais = false;
    const QDeadlineTimer reports(60000);
    while (!(fechamento && vendasAtuais) && !reports.hasExpired()) {
        // Both reports come from the queue under the same title prefix and are told apart by their
        // headings; only a printout holding all four figures counts.
        for (const Printout &p : printouts(QStringLiteral("QuilTicket-Fechameto"), start)) {
            if (!hasFigures(p.text))
                continue;
            fechamento = fechamento || p.text.contains(QStringLiteral("Relatório de Fechamento"));
            vendasAtuais = vendasAtuais || p.text.contains(QStringLiteral("Relatório de Vendas Atuais"));
        }
        if (!(fechamento && vendasAtuais))
            QThread::msleep(250);
    }
    EXPECT_TRUE(fechamento) << "closing report with " << figures.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(vendasAtuais) << "sales report with " << figures.join(QLatin1Char(' ')).toStdString();

    // What the back end holds: every sale once, the register with its times, its float and
    // withdrawal, the reprint.
    const auto heldByBackEnd = [&] {
        // Opens a fresh connection on each call, so a later call sees what the back end holds at
        // that time.
        std::unique_ptr<SqlConnection> server = serverDatabase();
        std::map<QString, Currency> held;
        for (RowIterator r = server->asIterator(QStringLiteral("SELECT FVE_EAN, FVE_VALOR FROM FICHA_VENDA")); r.hasNext();) {
            const QString ean = r.field(QStringLiteral("FVE_EAN")).asString();
            // A sale present twice on the server fails here instead of being hidden by the map.
            EXPECT_FALSE(held.count(ean)) << "sale held twice: " << ean.toStdString();
            held[ean] = r.field(QStringLiteral("FVE_VALOR")).asCurrency();
        }
        QStringList caixas;
        for (RowIterator r = server->asIterator(QStringLiteral(
                 "SELECT EQC_EQP_ID, EQC_EVE_ID, EQC_DTHR_ABERTURA, EQC_DTHR_FECHAMENTO FROM EQUIPAMENTO_CAIXA"));
             r.hasNext();) {
            // Each register row becomes text with its times in ISO form, so it compares directly
            // with the terminal's rows.
            caixas << QStringLiteral("%1 %2 %3 %4")
                          .arg(r.field(QStringLiteral("EQC_EQP_ID")).asLargeInt())
                          .arg(r.field(QStringLiteral("EQC_EVE_ID")).asLargeInt())
                          .arg(r.field(QStringLiteral("EQC_DTHR_ABERTURA")).asDateTime().toString(Qt::ISODate),
                               r.field(QStringLiteral("EQC_DTHR_FECHAMENTO")).asDateTime().toString(Qt::ISODate));
        }
        QStringList reimpressoes;
        for (RowIterator r = server->asIterator(
                 QStringLiteral("SELECT FRE_FIC_ID, FRE_EQP_ID, FRE_DATA_HORA FROM FICHA_REIMPRESSAO"));
             r.hasNext();) {
            reimpressoes << QStringLiteral("%1 %2 %3")
                                .arg(r.field(QStringLiteral("FRE_FIC_ID")).asLargeInt())
                                .arg(r.field(QStringLiteral("FRE_EQP_ID")).asLargeInt())
                                .arg(r.field(QStringLiteral("FRE_DATA_HORA")).asDateTime().toString(Qt::ISODate));
        }
        QStringList itens;
        // Ordered by time and id, so the float comes before the withdrawal.
        for (RowIterator r = server->asIterator(QStringLiteral(
                 "SELECT ECI_TIPO, ECI_VALOR, ECI_DESCRICAO FROM EQUIPAMENTO_CAIXA_ITEM ORDER BY ECI_DATAHORA, ECI_ID"));
             r.hasNext();) {
            itens << QStringLiteral("%1 %2 %3")
                         .arg(r.field(QStringLiteral("ECI_TIPO")).asLargeInt())
                         .arg(money(r.field(QStringLiteral("ECI_VALOR")).asCurrency()), r.field(QStringLiteral("ECI_DESCRICAO")).asString());
        }
        // Returned as one tuple, so a second call can be compared whole against the first.
        return std::tuple(held, caixas, reimpressoes, itens);
    };
    const auto [held, caixas, reimpressoes, itens] = heldByBackEnd();
    // The server holds exactly the terminal's sales, with the same values.
    EXPECT_EQ(held, vendas);
    QStringList terminalCaixas;
    for (RowIterator r = terminal.asIterator(QStringLiteral(
             "SELECT EQC_EQP_ID, EQC_EVE_ID, EQC_DTHR_ABERTURA, EQC_DTHR_FECHAMENTO FROM EQUIPAMENTO_CAIXA"));
         r.hasNext();) {
        terminalCaixas << QStringLiteral("%1 %2 %3 %4")
                              .arg(r.field(QStringLiteral("EQC_EQP_ID")).asLargeInt())
                              .arg(r.field(QStringLiteral("EQC_EVE_ID")).asLargeInt())
                              .arg(r.field(QStringLiteral("EQC_DTHR_ABERTURA")).asDateTime().toString(Qt::ISODate),
                                   r.field(QStringLiteral("EQC_DTHR_FECHAMENTO")).asDateTime().toString(Qt::ISODate));
    }
    EXPECT_EQ(caixas, terminalCaixas);
    QStringList terminalReimpressoes;
    for (RowIterator r = terminal.asIterator(
             QStringLiteral("SELECT FRE_FIC_ID, FRE_EQP_ID, FRE_DATA_HORA FROM FICHA_REIMPRESSAO"));
         r.hasNext();) {
        terminalReimpressoes << QStringLiteral("%1 %2 %3")
                                    .arg(r.field(QStringLiteral("FRE_FIC_ID")).asLargeInt())
                                    .arg(r.field(QStringLiteral("FRE_EQP_ID")).asLargeInt())
                                    .arg(r.field(QStringLiteral("FRE_DATA_HORA")).asDateTime().toString(Qt::ISODate));
    }
    EXPECT_EQ(reimpressoes, terminalReimpressoes);
    // Exactly one reprint was made during the day.
    ASSERT_EQ(reimpressoes.size(), 1);
    // The register items are the float with type 1 and the withdrawal with type -1; the sales add
    // no items here.
    EXPECT_EQ(itens, (QStringList{QStringLiteral("1 %1 Abertura").arg(money(abertura)),
                                  QStringLiteral("-1 %1 Retirada").arg(money(retirada))}));

    // Synchronising again sends nothing: the back end holds what it held and, in web mode,
    // the terminal's last request was no send.
    synchronise();
    // A second synchronisation must leave every table the back end holds unchanged.
    EXPECT_EQ(heldByBackEnd(), std::tuple(held, caixas, reimpressoes, itens));
    const QString page = backEnd->page();
    // Only the dashboard text from the last-request heading onward is examined, and that heading
    // must be present.
    const qsizetype ultima = page.indexOf(QStringLiteral("Última requisição"));
    ASSERT_GE(ultima, 0) << page.toStdString();
    const QString lastRequests = page.mid(ultima);
    if (mode == DemoMode::Web) {
        // In web mode the terminal's name appears among the last requests, so the terminal did
        // contact the back end.
        EXPECT_TRUE(lastRequests.contains(QStringLiteral("Terminal de Demonstração"))) << lastRequests.toStdString();
    }
    // No POST after that heading means the repeated synchronisation sent nothing.
    EXPECT_FALSE(lastRequests.contains(QStringLiteral("POST"))) << lastRequests.toStdString();
    // The page shows the day's takings.
    EXPECT_TRUE(page.contains(QStringLiteral("R$ ") + money(vendido))) << page.toStdString();
}

TEST_F(DemoDayTest, AWholeDayInWebMode)
{
    // Runs the whole day with the demo laid out in web mode.
    day(DemoMode::Web);
}

// The terminal reads and writes the server database itself; the back end shows the same file.
TEST_F(DemoDayTest, AWholeDayInServerMode)
{
    day(DemoMode::Server);
}

} // namespace
} // namespace quil
