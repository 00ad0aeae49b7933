// Four terminals sell and synchronise at once into one database on a Firebird server on
// 127.0.0.1 that this program starts, while the program cuts their server connections now
// and then (it ends every attachment, or restarts the server). Afterwards the server must
// hold every sale and every closed cash register of every terminal exactly once.
//
//   quil-several-terminals [SECONDS]
//
// Each terminal is a process of its own (the same program, "terminal N FOLDER SECONDS"):
// it opens its register, sells through the sale controller, closes the register and runs
// the synchronisation, over and over; when the time is up it synchronises until a run
// succeeds. The last line reads "terminals 4, sales N, on server N, duplicates N, missing N,
// registers ok|FAILED"; the exit status is non-zero on any loss or double.
#include "base/app_paths.h"
#include "base/message_context.h"
#include "base/sql_connection.h"
#include "server/firebird_backend.h"
#include "server/local_firebird_server.h"
#include "shell/ticket_config.h"
#include "ticket/sale/venda_ctr.h"
#include "ticket/store/equipamento.h"
#include "ticket/store/evento.h"
#include "ticket/store/ticket_database.h"
#include "ticket/sync/sincronizacao.h"
#include "tools/server_admin.h"
#include "tools/ticket_admin.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QProcess>
#include <QSet>
#include <QTextStream>
#include <QThread>
#include <log4cplus/logger.h>
#include <log4cplus/nullappender.h>
#include <memory>
#include <random>

using namespace quil;
using quil::test::LocalFirebirdServer;

namespace {

// The number of child terminal processes. Terminal n gets the folder terminal-n, the equipment id
// n and the key KEY-n, on both the server and its own local database.
constexpr int Terminals = 4;

// The last message of the synchronisation, for the terminal's report.
class LastMessage : public TQuilBaseMessageAppender {
public:
    // Keeps a reference, not a copy, so the string must outlive every appender made from it;
    // runTerminal's `last` lives for the whole run.
    explicit LastMessage(QString &text) : m_text(text) {}
    // Each message overwrites the one before, so only the latest is kept. Whitespace is collapsed
    // so the report stays on one line.
    void Append(const TMessage &message) override { m_text = message.Text.simplified(); }
    // Every question is answered No, so a run never waits for input.
    void Append(TQuestion &question) override { question.Response = reNo; }
    QString GetTitle() const override { return QStringLiteral("Quil | Ticket"); }

private:
    QString &m_text;
};

// ---------------------------------------------------------------------------------------
// A terminal: sells and synchronises until the time is up, then until a run succeeds.

int runTerminal(const QString &folder, int seconds, unsigned seed)
{
    // Points the application paths at this terminal's own folder before any connection is opened,
    // so the properties written by makeTerminal are the ones used.
    AppPaths::setDir(folder);
    QString last;
    MessageContext::RegisterAppender([&last] { return std::make_shared<LastMessage>(last); });
    // The parent passes n * 7919 as the seed, so each terminal sells a different but repeatable
    // sequence.
    std::mt19937 rng(seed);
    QTextStream out(stdout);

    int syncs = 0;
    int failed = 0;
    // Counts every run and every failure for the report. Anything other than Succeeded, including
    // Refused, counts as failed.
    const auto sincronizar = [&] {
        ++syncs;
        const bool ok = Sincronizar({}) == TSincronizacaoResult::Succeeded;
        if (!ok)
            ++failed;
        return ok;
    };

    // The catalogue first.
    const QDeadlineTimer deadline(qint64(seconds) * 1000);
    // Nothing can be sold before the first successful run has brought the events and fichas, so it
    // retries every 200 ms while the parent cuts connections.
    while (!sincronizar()) {
        if (deadline.hasExpired()) {
            out << "terminal: no catalogue: " << last << Qt::endl;
            return 1;
        }
        QThread::msleep(200);
    }
    // Takes the highest id among events that are not deleted ("N") and open ("Aberto").
    const qint64 eventoId = TicketConnection().asInteger(
        QStringLiteral("SELECT MAX(EVE_ID) FROM EVENTO WHERE EVE_EXCLUIDO = ? AND EVE_SITUACAO = ?"),
        {QStringLiteral("N"), QStringLiteral("Aberto")});
    TicketEventoSelect(eventoId);
    TTicketVendaCTR venda;
    venda.LoadEventoFichas(eventoId);

    qint64 units = 0;
    // Each round opens a register with 10000 cents (100.00), makes 1 to 8 sales, closes the
    // register and synchronises. A failed run is only counted: what was not sent stays marked, to
    // go with a later run.
    while (!deadline.hasExpired()) {
        {
            // Opening the register and recording its opening amount are committed together.
            Transaction tx(TicketEquipamento::Instance().Persistence().Connection());
            TicketEquipamento::CurrentOpenCash();
            TicketEquipamento::CurrentCashAbertura(Currency::fromCents(10000));
            tx.commit();
        }
        // rng() % 8 gives 0 to 7, so there are 1 to 8 sales; for example, 5 gives 6 sales.
        const int sales = 1 + int(rng() % 8);
        for (int s = 0; s < sales; ++s) {
            venda.InicializarFichas();
            TFichaTmp &fichas = venda.FichaTmp();
            // Each sale adds 1 to 4 units on randomly chosen rows. The same row can be picked
            // twice, which raises its quantity instead of adding a line.
            const int n = 1 + int(rng() % 4);
            for (int u = 0; u < n; ++u) {
                // Needs at least one row in the ficha table, because the modulo divides by
                // rowCount.
                fichas.setCurrentRow(int(rng() % unsigned(fichas.rowCount())));
                venda.AdicionarQtde();
            }
            fichas.setQtdeFilter(true);
            venda.Finalizar();
            // Counts units, not sales; the parent's checks compare sale rows and never use this
            // figure.
            units += n;
        }
        // The register is closed before synchronising, because a run with an open register is
        // refused.
        TicketEquipamento::CurrentCloseCash();
        sincronizar();
    }
    bool done = false;
    // Once time is up, tries up to 50 more times, 200 ms apart. `done` takes each result, and the
    // loop stops at the first success.
    for (int attempt = 0; attempt < 50 && !(done = sincronizar()); ++attempt)
        QThread::msleep(200);
    out << "terminal units " << units << ", synchronisations " << syncs << ", failed " << failed
        << (done ? QString() : QStringLiteral(", last: ") + last) << Qt::endl;
    CloseTicketConnection();
    // Fails only if no final run succeeded; failures while selling do not change the exit status.
    return done ? 0 : 1;
}

// ---------------------------------------------------------------------------------------
// The parent: the server, the terminals' folders, the cuts, and the count afterwards.

void makeTerminal(const QString &folder, int n, const QString &database)
{
    // The key KEY-n matches the equipment row that runParent created on the server for this
    // terminal.
    InitTicketFolder(folder, QStringLiteral("QuilPDF"), QStringLiteral("KEY-%1").arg(n));
    QFile settings(QDir(folder).filePath(QStringLiteral("QuilTicket.properties")));
    // Append mode keeps what InitTicketFolder wrote, and adds server mode and disabled printing.
    settings.open(QIODevice::Append);
    settings.write("Ticket.Conexao=Servidor\r\nTicket.ImpressaoDesabilitada=SIM\r\n");
    settings.close();
    QFile server(QDir(folder).filePath(QStringLiteral("QuilServer.properties")));
    server.open(QIODevice::WriteOnly);
    // Gives the terminal the server database path and the password it connects with.
    server.write(("Server.Database=" + database + "\r\nServer.Password=" + LocalFirebirdServer::Password + "\r\n").toUtf8());
    server.close();
    AppPaths::setDir(folder);
    // The terminal's local database needs its own equipment row n with the same key, starting with
    // a closed register so the first opening can succeed.
    TicketConnection().execute(QStringLiteral("INSERT INTO EQUIPAMENTO (EQP_ID, EQP_NOME, EQP_CORTESIA, EQP_APIKEY,"
                                              " EQP_EXCLUIDO, EQP_CAIXA_SITUACAO) VALUES (?, ?, 0, ?, 0, ?)"),
                               {n, QStringLiteral("Caixa %1").arg(n), QStringLiteral("KEY-%1").arg(n),
                                QStringLiteral("Fechado")});
    // Closed before the paths move to the next folder, so the next TicketConnection opens that
    // folder's database.
    CloseTicketConnection();
}

// Totals for the final line: sales is the number of sale rows on all terminals, and onServer
// counts every server row, duplicates included.
struct Count {
    qint64 sales = 0;
    qint64 onServer = 0;
    qint64 duplicates = 0;
    qint64 missing = 0;
    bool registers = true;
};

// Sales are matched by "equipment|EAN" and registers by "equipment|opening time with
// milliseconds". A sale key seen k times on the server adds k-1 duplicates, so one seen 3 times
// adds 2. A terminal sale whose key the server lacks counts as missing. Each terminal register
// must be on the server exactly once and marked sent (EQC_ONLINE 1), and the totals must match,
// which also catches server registers that no terminal has.
Count count(const QStringList &folders, SqlConnection &server, QTextStream &out)
{
    Count c;
    // The server's sales by equipment and barcode value, and its registers by equipment and
    // opening time.
    QHash<QString, qint64> sales;
    RowIterator rows = server.asIterator(QStringLiteral("SELECT FVE_EQP_ID, FVE_EAN FROM FICHA_VENDA"));
    while (rows.hasNext()) {
        ++sales[rows.field(QStringLiteral("FVE_EQP_ID")).asString() + u'|' + rows.field(QStringLiteral("FVE_EAN")).asString()];
        ++c.onServer;
    }
    for (qint64 n : sales)
        c.duplicates += n - 1;
    QHash<QString, qint64> caixas;
    RowIterator registers = server.asIterator(QStringLiteral("SELECT EQC_EQP_ID, EQC_DTHR_ABERTURA FROM EQUIPAMENTO_CAIXA"));
    while (registers.hasNext())
        ++caixas[registers.field(QStringLiteral("EQC_EQP_ID")).asString() + u'|'
                 + registers.field(QStringLiteral("EQC_DTHR_ABERTURA")).asDateTime().toString(Qt::ISODateWithMs)];

    qint64 terminalCaixas = 0;
    for (const QString &folder : folders) {
        AppPaths::setDir(folder);
        SqlConnection &db = TicketConnection();
        RowIterator own = db.asIterator(QStringLiteral("SELECT FVE_EQP_ID, FVE_EAN, FVE_ONLINE FROM FICHA_VENDA"));
        while (own.hasNext()) {
            ++c.sales;
            const QString key = own.field(QStringLiteral("FVE_EQP_ID")).asString() + u'|'
                + own.field(QStringLiteral("FVE_EAN")).asString();
            if (!sales.contains(key))
                ++c.missing;
        }
        RowIterator ownCaixas =
            db.asIterator(QStringLiteral("SELECT EQC_EQP_ID, EQC_DTHR_ABERTURA, EQC_ONLINE FROM EQUIPAMENTO_CAIXA"));
        while (ownCaixas.hasNext()) {
            ++terminalCaixas;
            const QString key = ownCaixas.field(QStringLiteral("EQC_EQP_ID")).asString() + u'|'
                + ownCaixas.field(QStringLiteral("EQC_DTHR_ABERTURA")).asDateTime().toString(Qt::ISODateWithMs);
            // value() gives 0 for a key that is absent, so a lost register is reported as "0
            // times".
            if (caixas.value(key) != 1 || ownCaixas.field(QStringLiteral("EQC_ONLINE")).asInteger() != 1) {
                out << "register " << key << " on the server " << caixas.value(key) << " times, marked "
                    << ownCaixas.field(QStringLiteral("EQC_ONLINE")).asInteger() << Qt::endl;
                c.registers = false;
            }
        }
        // Unsent sales are printed but do not change the result; a sale that never reached the
        // server already counts as missing.
        const qint64 offline = db.asInteger(QStringLiteral("SELECT COUNT(*) FROM FICHA_VENDA WHERE FVE_ONLINE = 0"));
        if (offline > 0)
            out << folder << ": " << offline << " sales not marked sent" << Qt::endl;
        CloseTicketConnection();
    }
    // Catches registers on the server that no terminal holds, which the per-terminal loop cannot
    // see.
    if (terminalCaixas != qint64(caixas.size())) {
        out << "registers: " << terminalCaixas << " on the terminals, " << caixas.size() << " on the server" << Qt::endl;
        c.registers = false;
    }
    return c;
}

int runParent(int seconds, const QString &self)
{
    QTextStream out(stdout);
    LocalFirebirdServer firebird;
    // 77 is the exit status that Automake-style test runners read as a skipped test.
    if (!firebird.skipped().isEmpty()) {
        out << "several-terminals: skipped: " << firebird.skipped() << Qt::endl;
        return 77;
    }
    const QString database = firebird.path(QStringLiteral("SITE.FDB"));
    ServerInitOptions options;
    options.user = QStringLiteral("SYSDBA");
    options.password = LocalFirebirdServer::Password;
    options.equipmentKey = QStringLiteral("KEY-1");
    options.demo = true;
    // With forced writes off, Firebird leaves writes to the operating system cache.
    options.forcedWrites = false;
    InitServerDatabase(database, options);
    // Opens a new SYSDBA connection on each call, because every cut or restart ends the
    // connections opened before it.
    const auto admin = [&] {
        return std::make_unique<SqlConnection>(
            std::make_unique<FirebirdBackend>(database, QStringLiteral("SYSDBA"), LocalFirebirdServer::Password));
    };
    {
        auto db = admin();
        // Starts at 2: equipment 1 is the one that the init options gave the key KEY-1.
        for (int n = 2; n <= Terminals; ++n)
            db->execute(QStringLiteral("INSERT INTO EQUIPAMENTO (EQP_ID, EQP_NOME, EQP_DESCRICAO, EQP_CORTESIA, EQP_APIKEY,"
                                       " EQP_EXCLUIDO, EQP_CAIXA_SITUACAO) VALUES (?, ?, ?, 0, ?, 0, ?)"),
                        {n, QStringLiteral("Caixa %1").arg(n), QStringLiteral("Terminal %1").arg(n),
                         QStringLiteral("KEY-%1").arg(n), QStringLiteral("Fechado")});
    }

    QTemporaryDir temp;
    QStringList folders;
    std::vector<std::unique_ptr<QProcess>> terminals;
    for (int n = 1; n <= Terminals; ++n) {
        const QString folder = QDir(temp.path()).filePath(QStringLiteral("terminal-%1").arg(n));
        makeTerminal(folder, n, database);
        folders << folder;
        auto process = std::make_unique<QProcess>();
        // Children's error output goes straight to this console, while their standard output is
        // kept and printed after they finish.
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(self, {QStringLiteral("terminal"), folder, QString::number(seconds), QString::number(n * 7919)});
        terminals.push_back(std::move(process));
    }

    // Cuts while the terminals sell: mostly every attachment ended, every fourth a restart.
    int cuts = 0;
    int restarts = 0;
    const QDeadlineTimer selling(qint64(seconds) * 1000);
    std::mt19937 rng(2718);
    while (!selling.hasExpired()) {
        QThread::msleep(500 + rng() % 1500);
        if (selling.hasExpired())
            break;
        // The 4th, 8th, 12th and later cuts restart the server; every other cut ends the
        // attachments.
        if (++cuts % 4 == 0) {
            ++restarts;
            if (!firebird.restart()) {
                out << "several-terminals: the server did not come back" << Qt::endl;
                return 2;
            }
        } else {
            try {
                auto db = admin();
                // Ends every attachment but this admin connection. A failure is printed and the
                // loop goes on.
                db->execute(QStringLiteral("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION"));
            } catch (const std::exception &e) {
                out << "cut " << cuts << ": " << messageOf(e) << Qt::endl;
            }
        }
    }
    bool terminalsOk = true;
    for (int n = 0; n < Terminals; ++n) {
        QProcess &p = *terminals[size_t(n)];
        // Waits with no limit: each terminal stops by itself after its selling time plus at most
        // 50 final attempts.
        p.waitForFinished(-1);
        out << "terminal " << (n + 1) << ": " << QString::fromUtf8(p.readAllStandardOutput()).trimmed()
            << (p.exitCode() == 0 ? QString() : QStringLiteral(" (exit %1)").arg(p.exitCode())) << Qt::endl;
        // A crash (an abnormal exit) fails the run even if the exit code happens to be 0.
        terminalsOk = terminalsOk && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

    auto db = admin();
    const Count c = count(folders, *db, out);
    out << "server cuts " << cuts << " (restarts " << restarts << ")" << Qt::endl;
    out << "terminals " << Terminals << ", sales " << c.sales << ", on server " << c.onServer << ", duplicates "
        << c.duplicates << ", missing " << c.missing << ", registers " << (c.registers ? "ok" : "FAILED") << Qt::endl;
    // sales == onServer also fails when the server holds sales that no terminal has.
    return terminalsOk && c.duplicates == 0 && c.missing == 0 && c.registers && c.sales == c.onServer ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    // The offscreen platform lets QGuiApplication start without a display; a platform already set
    // is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Log output is discarded, so standard output carries only the report the parent reads.
    log4cplus::Logger::getRoot().addAppender(log4cplus::SharedAppenderPtr(new log4cplus::NullAppender));
    const QStringList args = app.arguments();
    try {
        // Child mode: "terminal FOLDER SECONDS SEED", as started by runParent.
        if (args.value(1) == QLatin1String("terminal"))
            return runTerminal(args.value(2), args.value(3).toInt(), args.value(4).toUInt());
        // With no argument, a value that is not a number, or a value that is not positive, the run
        // lasts 180 seconds.
        const int seconds = args.size() > 1 ? args.value(1).toInt() : 180;
        return runParent(seconds > 0 ? seconds : 180, QCoreApplication::applicationFilePath());
    } catch (const std::exception &e) {
        QTextStream(stdout) << "several-terminals: " << messageOf(e) << Qt::endl;
        // 2 marks an error, distinct from 1 (a loss or double) and 77 (skipped).
        return 2;
    }
}
