// The reprint search of one day, the newest tickets and the offline counts of the
// synchronisation state, on stores of 10,000 and 1,000,000 sales: with the indexes each
// costs what it selects, whatever the size of the store. The period search and the counts
// run beside the same statements straight through the engine (a prepared statement stepped
// through every row and column), as alternated pairs (compare.h).
#include "compare.h"

#include "base/app_paths.h"
#include "base/sql_connection.h"
#include "ticket/store/ficha_dao.h"
#include "ticket/store/ticket_database.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <log4cplus/logger.h>
#include <sqlite3.h>

#include <cstdio>
#include <stdexcept>

#include <map>
#include <memory>

using namespace quil;

namespace {

// The store's size divided by this gives its days: 10,000 sales make 10 days and 1,000,000 make
// 1,000.
constexpr int SalesPerDay = 1000;   // one cash register a day
// 10 days make one event and 1,000 days make 100 events; every event's days run back to back.
constexpr int DaysPerEvent = 10;
constexpr int FichasPerEvent = 20;  // the first of each event has two vias
// Every sale whose id is a multiple of 100 gets a reprint, so the offline last day holds 10
// reprints.
constexpr int SalesPerReprint = 100;
const QDate FirstDay(2020, 1, 1);

// A terminal folder whose installed database holds `sales` sales, built once, in one transaction.
// Everything is synchronised but the last day: its open cash register, its sales and
// reprints are offline; only the last event's fichas are active.
class Store {
public:
    // Integer division: a count of sales that is not a multiple of SalesPerDay loses its
    // remainder.
    explicit Store(int sales)
        : m_days(sales / SalesPerDay)
    {
        {
            // The app folder points here only while the database is created; open() then sets it
            // for good.
            ScopedAppDir scope(m_dir.path());
            CreateTicketDatabase(database(), TicketDatabaseKey());
        }
        // open() must come before fill(), which writes through TicketConnection().
        open();
        fill();
    }

    // Makes this the store of TicketConnection().
    void open()
    {
        // TicketConnection() is one shared connection, so switching stores closes it and reopens
        // it on the other folder. Asking again for the current store costs nothing, which matters
        // because store() calls this at the start of every benchmark.
        static const Store *current = nullptr;
        if (current == this)
            return;
        CloseTicketConnection();
        AppPaths::setDir(m_dir.path());
        TicketConnection();
        current = this;
    }

    // With 10 days this is 2020-01-10.
    QDate lastDay() const { return FirstDay.addDays(m_days - 1); }
    QString database() const { return m_dir.filePath(QStringLiteral("QuilTicket.db")); }

private:
    void fill()
    {
        SqlConnection &db = TicketConnection();
        // The whole fill commits once at the end, which keeps building a million rows to a single
        // transaction.
        Transaction tx(db);
        db.execute(QStringLiteral("INSERT INTO ORGANIZADOR (ORG_ID, ORG_NOME) VALUES (1, 'Org')"));
        db.execute(QStringLiteral("INSERT INTO EQUIPAMENTO (EQP_ID, EQP_NOME, EQP_CAIXA_SITUACAO) VALUES (1, 'Caixa', 'Aberto')"));
        // Ceiling division: 10 days give 1 event, 15 would give 2, and 1,000 give 100.
        const int events = (m_days + DaysPerEvent - 1) / DaysPerEvent;
        for (int e = 1; e <= events; ++e) {
            db.execute(QStringLiteral("INSERT INTO EVENTO (EVE_ID, EVE_ORG_ID, EVE_NOME, EVE_LOCAL, EVE_SITUACAO,"
                                      " EVE_EXCLUIDO) VALUES (?, 1, 'Festa', 'Parque', 'Aberto', 'N')"),
                       {e});
            for (int n = 1; n <= FichasPerEvent; ++n) {
                const int ficha = fichaId(e, n);
                // Only the last event's fichas have FIC_EXCLUIDO 0, so CountFichas gives 20 at
                // both sizes.
                db.execute(QStringLiteral("INSERT INTO FICHA (FIC_ID, FIC_EVE_ID, FIC_NUMERO, FIC_DESCRICAO, FIC_VALOR,"
                                          " FIC_EXCLUIDO) VALUES (?, ?, ?, 'Ficha', 2.5, ?)"),
                           {ficha, e, n, e == events ? 0 : 1});
            }
            // Two vias on the first ficha of each event, with ids fichaId(e, 1) * 2 + v: event 1
            // gets 3 and 4, and event 2 (ficha 21) gets 43 and 44. These ids are distinct because
            // fichaId is distinct per event.
            for (int v = 1; v <= 2; ++v) {
                db.execute(QStringLiteral("INSERT INTO FICHA_VIA (FIV_ID, FIV_FIC_ID, FIV_NUMERO, FIV_DESCRICAO,"
                                          " FIV_VALOR) VALUES (?, ?, ?, 'Via', 1.25)"),
                           {fichaId(e, 1) * 2 + v, fichaId(e, 1), v});
            }
        }
        const QString sale = QStringLiteral(
            "INSERT INTO FICHA_VENDA (FVE_ID, FVE_FIC_ID, FVE_VALOR, FVE_DTHR, FVE_EAN, FVE_ONLINE, FVE_IMPRESSA,"
            " FVE_EQP_ID, FVE_EQC_ID) VALUES (?, ?, 2.5, ?, ?, ?, 1, 1, ?)");
        const QString reprint = QStringLiteral(
            "INSERT INTO FICHA_REIMPRESSAO (FRE_ID, FRE_FIC_ID, FRE_EQP_ID, FRE_ONLINE, FRE_DATA_HORA) VALUES (?, ?, 1, ?, ?)");
        // Sale ids run on across days, and each id's text doubles as its EAN.
        qint64 id = 0;
        for (int day = 0; day < m_days; ++day) {
            const int event = day / DaysPerEvent + 1;
            // Only the last day is offline, so the offline counts are the same at both sizes:
            // 1,000 sales, 10 reprints and 1 cash register.
            const int online = day == m_days - 1 ? 0 : 1;
            const int caixa = day + 1;
            db.execute(QStringLiteral("INSERT INTO EQUIPAMENTO_CAIXA (EQC_ID, EQC_EQP_ID, EQC_EVE_ID, EQC_DTHR_ABERTURA,"
                                      " EQC_ONLINE) VALUES (?, 1, ?, ?, ?)"),
                       {caixa, event, QDateTime(FirstDay.addDays(day), QTime(8, 0)), online});
            for (int i = 0; i < SalesPerDay; ++i) {
                ++id;
                const int ficha = fichaId(event, i % FichasPerEvent + 1);
                // Sales are 50 seconds apart from 08:00; sale 999 falls at 21:52:30, still on its
                // own day.
                const QDateTime stamp(FirstDay.addDays(day), QTime(8, 0).addSecs(i * 50));
                // Fichas cycle i % 20 + 1, giving 50 sales a day to each. The first ficha's 50
                // sales each join its two vias in the period search, so that search returns 950 +
                // 50 * 2 = 1,050 rows.
                db.execute(sale, {id, ficha, stamp, QString::number(id), online, caixa});
                if (id % SalesPerReprint == 0)
                    db.execute(reprint, {id / SalesPerReprint, ficha, online, stamp});
            }
        }
        tx.commit();
    }

    static int fichaId(int event, int numero) { return (event - 1) * FichasPerEvent + numero; }

    // The folder is removed when the Store is destroyed; stores live in a static map until the
    // program exits.
    QTemporaryDir m_dir;
    int m_days;
};

// One Store per size, built the first time a benchmark with that Arg asks for it, before its timed
// loop. Each call also makes that store the current one.
Store &store(const benchmark::State &state)
{
    static std::map<int64_t, std::unique_ptr<Store>> stores;
    std::unique_ptr<Store> &s = stores[state.range(0)];
    if (!s)
        s = std::make_unique<Store>(int(state.range(0)));
    s->open();
    return *s;
}

void BM_FindVendasByPeriodo(benchmark::State &state)
{
    const QDate day = store(state).lastDay();
    TTicketFichaDAO dao;
    int64_t rows = 0;
    for (auto _ : state) {
        // The end of the period is the day's last millisecond.
        auto result = dao.FindVendasByPeriodo(day.startOfDay(), QDateTime(day, QTime(23, 59, 59, 999)));
        rows = result->recordCount();
    }
    state.counters["rows"] = double(rows);
}

// The newest rows of the equipment: a scan from the newest sale that stops at the limit.
void BM_FindUltimasVendasLimit(benchmark::State &state)
{
    // Called only for its side effect of opening this size's store.
    store(state);
    TTicketFichaDAO dao;
    for (auto _ : state)
        benchmark::DoNotOptimize(dao.FindUltimasVendasLimit(1, 10)->recordCount());
}

// The value from the last iteration becomes the count counter, so a count can be checked beside
// its raw side.
template <class Count>
void runCount(benchmark::State &state, Count &&count)
{
    qint64 value = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(value = count());
    state.counters["count"] = double(value);
}

void BM_CountVendasOffline(benchmark::State &state)
{
    store(state);
    TTicketFichaDAO dao;
    runCount(state, [&] { return dao.CountVendasOffline(); });
}

void BM_CountReimpressoesOffline(benchmark::State &state)
{
    store(state);
    TTicketFichaDAO dao;
    runCount(state, [&] { return dao.CountReimpressoesOffline(); });
}

void BM_CountFichas(benchmark::State &state)
{
    store(state);
    TTicketFichaDAO dao;
    runCount(state, [&] { return dao.CountFichas(); });
}

// The equipment's count of open or unsent cash registers, as its DAO runs it.
void BM_CountCaixasOffline(benchmark::State &state)
{
    store(state);
    // The count runs through the shared connection itself, as a single integer query.
    runCount(state, [] {
        return TicketConnection().asInteger(QStringLiteral("SELECT COUNT(*) FROM EQUIPAMENTO_CAIXA WHERE EQC_ONLINE = 0"));
    });
}

// A statement of the store run straight through the engine: its own connection on the
// store's file, one prepared statement, every column of every row read.
class RawQuery {
public:
    RawQuery(const Store &store, const char *sql)
    {
        const QByteArray path = store.database().toUtf8();
        const QByteArray key = TicketDatabaseKey().toUtf8();
        // The benchmark's own connection opens the existing file, without create, beside the
        // shared one. The key is set before the first statement touches the file. A failed prepare
        // throws with the engine's message.
        sqlite3_open_v2(path.constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_key(m_db, key.constData(), int(key.size()));
        if (sqlite3_prepare_v2(m_db, sql, -1, &m_stmt, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(m_db));
    }
    ~RawQuery()
    {
        // The statement is finalized before its connection is closed.
        sqlite3_finalize(m_stmt);
        sqlite3_close(m_db);
    }
    void bindText(int index, const QByteArray &text)
    {
        // SQLITE_TRANSIENT makes the engine copy the text, so the temporary QByteArrays passed
        // below may go away after the call.
        sqlite3_bind_text(m_stmt, index, text.constData(), int(text.size()), SQLITE_TRANSIENT);
    }
    // The rows; each column read as the engine holds it.
    int64_t run()
    {
        int64_t rows = 0;
        const int columns = sqlite3_column_count(m_stmt);
        while (sqlite3_step(m_stmt) == SQLITE_ROW) {
            ++rows;
            for (int c = 0; c < columns; ++c) {
                // Each column is read in the type the engine stores it in, so no conversion is
                // timed, and every value is still fetched.
                switch (sqlite3_column_type(m_stmt, c)) {
                case SQLITE_INTEGER: benchmark::DoNotOptimize(sqlite3_column_int64(m_stmt, c)); break;
                case SQLITE_FLOAT: benchmark::DoNotOptimize(sqlite3_column_double(m_stmt, c)); break;
                case SQLITE_TEXT: benchmark::DoNotOptimize(sqlite3_column_text(m_stmt, c)); break;
                case SQLITE_BLOB: benchmark::DoNotOptimize(sqlite3_column_blob(m_stmt, c)); break;
                default: break;
                }
            }
        }
        // Reset lets the next run start from the first row again; the bound values stay in place.
        sqlite3_reset(m_stmt);
        return rows;
    }
    int64_t count()
    {
        // COUNT(*) yields exactly one row, so one step and column 0 give the value.
        sqlite3_step(m_stmt);
        const int64_t value = sqlite3_column_int64(m_stmt, 0);
        sqlite3_reset(m_stmt);
        return value;
    }

private:
    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_stmt = nullptr;
};

// FindVendasByPeriodo's statement.
void BM_FindVendasByPeriodoRaw(benchmark::State &state)
{
    const Store &s = store(state);
    RawQuery query(s,
                   "SELECT FVE_ID, FIC_DESCRICAO, EVE_NOME, ORG_NOME, FVE_VALOR AS FVE_VALOR_ORIGINAL, FVE_DTHR, FVE_EAN,"
                   " CASE WHEN FICHA_VIA.FIV_VALOR IS NULL THEN FICHA_VENDA.FVE_VALOR"
                   " WHEN FICHA_VIA.FIV_VALOR >= 0 THEN FICHA_VIA.FIV_VALOR ELSE FICHA_VENDA.FVE_VALOR END AS FVE_VALOR,"
                   " CASE WHEN FICHA_VIA.FIV_DESCRICAO IS NULL THEN FICHA.FIC_DESCRICAO"
                   " WHEN TRIM(FICHA_VIA.FIV_DESCRICAO) = \"\" THEN FICHA.FIC_DESCRICAO"
                   " ELSE FICHA_VIA.FIV_DESCRICAO END AS FVE_DESCRICAO_IMPRESSAO, FIV_NUMERO, FIV_DESCRICAO"
                   " FROM FICHA_VENDA INNER JOIN FICHA ON (FICHA_VENDA.FVE_FIC_ID = FICHA.FIC_ID)"
                   " INNER JOIN EVENTO ON (FICHA.FIC_EVE_ID = EVENTO.EVE_ID)"
                   " INNER JOIN ORGANIZADOR ON (EVENTO.EVE_ORG_ID = ORGANIZADOR.ORG_ID)"
                   " LEFT JOIN FICHA_VIA ON (FICHA.FIC_ID = FICHA_VIA.FIV_FIC_ID)"
                   " WHERE (FVE_DTHR BETWEEN ? AND ?) ORDER BY FVE_DTHR DESC, FVE_ID ASC, FIV_NUMERO ASC");
    // The bounds are bound as text in the form yyyy-MM-dd HH:mm:ss.zzz, covering the same day the
    // DAO side searches.
    const QString day = s.lastDay().toString(QStringLiteral("yyyy-MM-dd"));
    query.bindText(1, (day + QStringLiteral(" 00:00:00.000")).toUtf8());
    query.bindText(2, (day + QStringLiteral(" 23:59:59.999")).toUtf8());
    int64_t rows = 0;
    for (auto _ : state)
        rows = query.run();
    state.counters["rows"] = double(rows);
}

// A const char * template argument needs storage at namespace scope, hence the constexpr arrays
// below; each statement gives its own function.
template <const char *Sql>
void BM_CountRaw(benchmark::State &state)
{
    RawQuery query(store(state), Sql);
    int64_t value = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(value = query.count());
    state.counters["count"] = double(value);
}

constexpr char CountVendas[] = "SELECT COUNT(*) FROM FICHA_VENDA WHERE FVE_ONLINE = 0";
constexpr char CountReimpressoes[] = "SELECT COUNT(*) FROM FICHA_REIMPRESSAO WHERE FRE_ONLINE = 0";
constexpr char CountFichasSql[] = "SELECT COUNT(*) FROM FICHA WHERE FIC_EXCLUIDO = 0";
constexpr char CountCaixas[] = "SELECT COUNT(*) FROM EQUIPAMENTO_CAIXA WHERE EQC_ONLINE = 0";

// Each of ours beside its raw side, by name; the unit of both.
struct Pair {
    const char *ours;
    void (*run)(benchmark::State &);
    const char *raw;
    void (*runRaw)(benchmark::State &);
    benchmark::TimeUnit unit;
};
const Pair Pairs[] = {
    {"BM_FindVendasByPeriodo", BM_FindVendasByPeriodo, "BM_FindVendasByPeriodoRaw", BM_FindVendasByPeriodoRaw,
     benchmark::kMillisecond},
    {"BM_CountVendasOffline", BM_CountVendasOffline, "BM_CountVendasOfflineRaw", BM_CountRaw<CountVendas>,
     benchmark::kMicrosecond},
    {"BM_CountReimpressoesOffline", BM_CountReimpressoesOffline, "BM_CountReimpressoesOfflineRaw",
     BM_CountRaw<CountReimpressoes>, benchmark::kMicrosecond},
    {"BM_CountFichas", BM_CountFichas, "BM_CountFichasRaw", BM_CountRaw<CountFichasSql>, benchmark::kMicrosecond},
    {"BM_CountCaixasOffline", BM_CountCaixasOffline, "BM_CountCaixasOfflineRaw", BM_CountRaw<CountCaixas>,
     benchmark::kMicrosecond},
};
const int64_t Sizes[] = {10'000, 1'000'000};

} // namespace

int main(int argc, char **argv)
{
    // The call log of Configures has nowhere to go here.
    log4cplus::Logger::getRoot().setLogLevel(log4cplus::OFF_LOG_LEVEL);
    // With Arg and no other modifier, the reported name is the given name plus /size, for example
    // BM_CountFichas/10000.
    for (const Pair &p : Pairs) {
        for (int64_t size : Sizes) {
            benchmark::RegisterBenchmark(p.ours, p.run)->Arg(size)->Unit(p.unit);
            benchmark::RegisterBenchmark(p.raw, p.runRaw)->Arg(size)->Unit(p.unit);
        }
    }
    // These runs have no raw side; they run once because runBenchmarks is called with others set
    // to true.
    for (int64_t size : Sizes)
        benchmark::RegisterBenchmark("BM_FindUltimasVendasLimit", BM_FindUltimasVendasLimit)
            ->Arg(size)
            ->Unit(benchmark::kMicrosecond);
    std::vector<bench::Comparison> comparisons;
    for (const Pair &p : Pairs) {
        for (int64_t size : Sizes) {
            const std::string arg = "/" + std::to_string(size);
            // p.ours + 3 drops "BM_", giving labels such as "CountFichas 10000 sales"; times are
            // shown with 3 decimals.
            comparisons.push_back({std::string(p.ours + 3) + " " + std::to_string(size) + " sales", p.ours + arg,
                                   p.raw + arg, "raw", 3});
        }
    }
    const int status = bench::runBenchmarks(argc, argv, comparisons, true);
    // The shared connection stays open on the last store used across all runs, so it is closed
    // only after they finish.
    CloseTicketConnection();
    return status;
}
