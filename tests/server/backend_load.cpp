/*
 * Drives a load run of quil-web against a local Firebird server. RunBackendLoad makes a fresh
 * database with one EQUIPAMENTO row per terminal and starts the web backend in this process, with
 * a hook that withholds every twentieth reply after the store. It then runs runTerminal on one
 * thread per terminal. Each post goes through sendUntilDelivered, which repeats it until it is
 * answered and records latency, counts and failures in the Shared block. After the threads and the
 * backend stop, stored rows are counted by their natural keys to find lost and doubled records.
 */
#include "server/backend_load.h"

#include "base/sql_connection.h"
#include "server/firebird_backend.h"
#include "shell/helpful.h"
#include "tools/demo_catalogue.h"
#include "tools/server_admin.h"
#include "tools/web_backend.h"
#include "web/config.h"
#include "web/dto.h"
#include "web/json_mapping.h"

#include <QDateTime>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace quil::test {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int BatchSize = 1000;
constexpr int RegistersPerTerminal = 4;
constexpr int SalesPerReprint = 100;
const QString User = QStringLiteral("SYSDBA");

// The demo equipment keeps the demo key; every other terminal gets LOAD and its number zero-padded
// to 28 digits (terminal 3: LOAD, 27 zeros, 3). The same value is inserted as EQP_APIKEY, so both
// sides must use this function.
QString keyOf(int equipamento)
{
    return equipamento == demo::EquipamentoId ? QString::fromLatin1(demo::EquipamentoApiKey)
                                              : QStringLiteral("LOAD%1").arg(equipamento, 28, 10, QLatin1Char('0'));
}

// mutex guards latenciesMs, sends, dropped and failure. stop is atomic and read without the lock;
// once set, it ends every retry loop and every sales loop.
struct Shared {
    quint16 port = 0;
    std::string serviceKey;
    std::mutex mutex;
    std::vector<double> latenciesMs;
    qint64 sends = 0;
    qint64 dropped = 0;
    QString failure;
    std::atomic<bool> stop = false;
};

// One send as the terminal makes it, again until the service answers 200 or 409.
void sendUntilDelivered(Shared &shared, const char *path, const std::string &body, const QString &equipmentKey)
{
    const httplib::Headers headers{{"serviceKey", shared.serviceKey}, {"X-Quil-Equipamento", equipmentKey.toStdString()}};
    while (!shared.stop) {
        httplib::Client client("127.0.0.1", shared.port);
        client.set_connection_timeout(std::chrono::seconds(10));
        client.set_read_timeout(std::chrono::seconds(300));
        const auto started = Clock::now();
        const auto reply = client.Post(path, headers, body, "application/json;charset=utf-8");
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
        std::lock_guard lock(shared.mutex);
        // No reply at all, as when the backend withholds one after storing, counts as dropped and
        // the same body is posted again.
        if (!reply) {
            ++shared.dropped;
            continue;
        }
        // 409 ends the loop like 200, so a resend that finds the data already stored counts as
        // delivered. Only these answers add a latency.
        if (reply->status == 200 || reply->status == 409) {
            shared.latenciesMs.push_back(ms);
            ++shared.sends;
            return;
        }
        // Any other status stops the whole run: it is recorded as the failure and sets stop for
        // every thread.
        shared.failure = QStringLiteral("%1 respondeu %2: %3").arg(QLatin1String(path)).arg(reply->status).arg(QString::fromStdString(reply->body));
        shared.stop = true;
    }
}

const QDateTime Day(QDate(2026, 6, 1), QTime(10, 0));

void runTerminal(Shared &shared, int equipamento, int sales)
{
    const QString key = keyOf(equipamento);
    // Four registers of two hours from 10:00.
    std::vector<TEquipamentoCaixaDTO> caixas;
    // Register r opens at 10:00 plus r×2 h and closes one second before the next opens; for
    // example, r=1 covers 12:00:00 to 13:59:59.
    for (int r = 0; r < RegistersPerTerminal; ++r) {
        TEquipamentoCaixaDTO c;
        c.eventoId = 1;
        c.equipamentoId = equipamento;
        c.dtHrAbertura = FormatDateTimeBR(Day.addSecs(r * 7200));
        c.dtHrFechamento = FormatDateTimeBR(Day.addSecs(r * 7200 + 7199));
        caixas.push_back(c);
    }
    sendUntilDelivered(shared, "/rest/equipamento/caixas/add", json::writeList(caixas), key);

    static const qint64 Cents[] = {800, 600, 500, 550, 1200};
    std::vector<TFichaVendaDTO> batch;
    // Sales are spread evenly over the eight register hours. With 500 sales, sale 250 gets
    // 250×28800/500 = 14400 s, i.e. 14:00, the opening of the third register.
    for (int i = 0; i < sales && !shared.stop; ++i) {
        TFichaVendaDTO v;
        v.eventoId = 1;
        v.fichaId = 1 + i % 5;
        v.valor = Currency::fromCents(Cents[i % 5]);
        // Every hundredth sale before the first register opened: filed under the nearest.
        v.dtHr = FormatDateTimeBR(i % 100 == 0 ? Day.addSecs(-600) : Day.addSecs(qint64(i) * 8 * 3600 / sales));
        // Terminal 1's sale 11 and terminal 11's sale 1 both give 111. The count key includes
        // FVE_EQP_ID to tell them apart.
        v.ean = QString::number(equipamento) + QString::number(i);
        v.equipamentoId = equipamento;
        batch.push_back(v);
        // With 500 sales per terminal this is one send. The test's 3 sends per terminal are
        // registers, sales and reprints.
        if (int(batch.size()) == BatchSize || i + 1 == sales) {
            sendUntilDelivered(shared, "/rest/ficha-venda/add", json::writeList(batch), key);
            batch.clear();
        }
    }

    std::vector<TFichaReimpressaoDTO> reimpressoes;
    // There is one reprint per 100 sales, a minute apart from 10:00:30, so each has its own
    // FRE_DATA_HORA.
    for (int k = 0; k < sales / SalesPerReprint; ++k) {
        TFichaReimpressaoDTO r;
        r.fichaId = 1;
        r.equipamentoId = equipamento;
        r.dataHora = FormatDateTimeBR(Day.addSecs(k * 60 + 30));
        reimpressoes.push_back(r);
    }
    if (!reimpressoes.empty())
        sendUntilDelivered(shared, "/rest/ficha-reimpressao", json::writeList(reimpressoes), key);
}

} // namespace

BackendLoadResult RunBackendLoad(LocalFirebirdServer &server, int terminals, int salesPerTerminal)
{
    BackendLoadResult result;
    // The millisecond stamp gives each run its own file on the server.
    const QString database = server.path(QStringLiteral("LOAD%1.FDB").arg(QDateTime::currentMSecsSinceEpoch()));
    try {
        ServerInitOptions init;
        init.user = User;
        init.password = LocalFirebirdServer::Password;
        init.equipmentKey = keyOf(demo::EquipamentoId);
        init.demo = true;
        init.forcedWrites = false;
        InitServerDatabase(database, init);
        SqlConnection db(std::make_unique<FirebirdBackend>(database, User, LocalFirebirdServer::Password));
        // The demo equipment comes from InitServerDatabase with init.equipmentKey, so only the
        // other terminals are inserted.
        for (int e = 1; e <= terminals; ++e) {
            if (e == demo::EquipamentoId)
                continue;
            db.execute(QStringLiteral("INSERT INTO EQUIPAMENTO (EQP_ID, EQP_NOME, EQP_APIKEY, EQP_EXCLUIDO, EQP_CAIXA_SITUACAO)"
                                      " VALUES (?, ?, ?, 0, 'Fechado')"),
                       {e, QStringLiteral("Caixa %1").arg(e), keyOf(e)});
        }
    } catch (const std::exception &e) {
        result.failure = QStringLiteral("o banco não foi criado: ") + messageOf(e);
        return result;
    }

    std::atomic<qint64> stored = 0;
    WebBackendOptions options;
    options.database = database;
    options.databaseUser = User;
    options.databasePassword = LocalFirebirdServer::Password;
    options.port = 0;
    // Counts stores across all requests. Returning true on the 20th, 40th, … withholds that reply,
    // so the terminal resends data already held.
    options.dropReplyAfterStore = [&stored] { return ++stored % 20 == 0; };
    WebBackend backend(options);
    try {
        backend.start();
    } catch (const std::exception &e) {
        result.failure = QStringLiteral("quil-web não começou: ") + messageOf(e);
        return result;
    }
    // run() serves until stop(), which is called only after every terminal thread has joined.
    std::thread serving([&] { backend.run(); });

    Shared shared;
    shared.port = backend.port();
    shared.serviceKey = TWebConfig().ServiceKey.toStdString();
    const auto started = Clock::now();
    std::vector<std::thread> threads;
    for (int e = 1; e <= terminals; ++e)
        threads.emplace_back([&shared, e, salesPerTerminal] { runTerminal(shared, e, salesPerTerminal); });
    for (std::thread &t : threads)
        t.join();
    result.seconds = std::chrono::duration<double>(Clock::now() - started).count();
    backend.stop();
    serving.join();

    result.failure = shared.failure;
    result.sends = shared.sends;
    result.dropped = shared.dropped;
    // Counts planned sales, not sends: 10×500 sales in 10 s gives 500.
    result.salesPerSecond = result.seconds > 0 ? double(qint64(terminals) * salesPerTerminal) / result.seconds : 0;
    if (!shared.latenciesMs.empty()) {
        std::sort(shared.latenciesMs.begin(), shared.latenciesMs.end());
        // Index floor(n×0.99), capped at the last element; with 30 answers, 29.7 gives 29, the
        // slowest.
        result.p99Ms = shared.latenciesMs[std::min(shared.latenciesMs.size() - 1, size_t(double(shared.latenciesMs.size()) * 0.99))];
    }

    try {
        SqlConnection db(std::make_unique<FirebirdBackend>(database, User, LocalFirebirdServer::Password));
        const struct {
            const char *table;
            const char *key;
            qint64 expected;
        } kinds[] = {
            {"FICHA_VENDA", "FVE_EQP_ID, FVE_EAN, FVE_FIC_ID", qint64(terminals) * salesPerTerminal},
            {"EQUIPAMENTO_CAIXA", "EQC_EQP_ID, EQC_DTHR_ABERTURA", qint64(terminals) * RegistersPerTerminal},
            {"FICHA_REIMPRESSAO", "FRE_EQP_ID, FRE_FIC_ID, FRE_DATA_HORA", qint64(terminals) * (salesPerTerminal / SalesPerReprint)},
        };
        // Rows minus distinct keys are extra copies. Expected minus distinct keys, never below
        // zero, are missing records, so a doubled record cannot hide a lost one.
        for (const auto &k : kinds) {
            const qint64 rows = db.asInteger(QStringLiteral("SELECT COUNT(*) FROM ") + QLatin1String(k.table));
            const qint64 distinct = db.asInteger(QStringLiteral("SELECT COUNT(*) FROM (SELECT %1 FROM %2 GROUP BY %1)")
                                                     .arg(QLatin1String(k.key), QLatin1String(k.table)));
            result.doubled += rows - distinct;
            result.lost += std::max<qint64>(0, k.expected - distinct);
        }
    } catch (const std::exception &e) {
        result.failure = QStringLiteral("a contagem falhou: ") + messageOf(e);
    }
    return result;
}

} // namespace quil::test
