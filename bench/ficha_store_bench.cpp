// The reprint search of one day, the newest tickets and the offline counts of the
// synchronisation state, on stores of 10,000 and 1,000,000 sales: with the indexes each
// costs what it selects, whatever the size of the store.
#include "base/app_paths.h"
#include "base/sql_connection.h"
#include "ticket/store/ficha_dao.h"
#include "ticket/store/ticket_database.h"
#include "tools/ticket_admin.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <map>
#include <memory>

using namespace quil;

namespace {

constexpr int SalesPerDay = 1000;   // one cash register a day
constexpr int DaysPerEvent = 10;
constexpr int FichasPerEvent = 20;  // the first of each event has two vias
constexpr int SalesPerReprint = 100;
const QDate FirstDay(2020, 1, 1);

// An installed terminal folder holding `sales` sales, built once, in one transaction.
// Everything is synchronised but the last day: its open cash register, its sales and
// reprints are offline; only the last event's fichas are active.
class Store {
public:
    explicit Store(int sales)
        : m_days(sales / SalesPerDay)
    {
        InitTicketFolder(m_dir.path(), QString(), QString());
        open();
        fill();
    }

    // Makes this the store of TicketConnection().
    void open()
    {
        static const Store *current = nullptr;
        if (current == this)
            return;
        CloseTicketConnection();
        AppPaths::setDir(m_dir.path());
        TicketConnection();
        current = this;
    }

    QDate lastDay() const { return FirstDay.addDays(m_days - 1); }

private:
    void fill()
    {
        SqlConnection &db = TicketConnection();
        Transaction tx(db);
        db.execute(QStringLiteral("INSERT INTO ORGANIZADOR (ORG_ID, ORG_NOME) VALUES (1, 'Org')"));
        db.execute(QStringLiteral("INSERT INTO EQUIPAMENTO (EQP_ID, EQP_NOME, EQP_CAIXA_SITUACAO) VALUES (1, 'Caixa', 'Aberto')"));
        const int events = (m_days + DaysPerEvent - 1) / DaysPerEvent;
        for (int e = 1; e <= events; ++e) {
            db.execute(QStringLiteral("INSERT INTO EVENTO (EVE_ID, EVE_ORG_ID, EVE_NOME, EVE_LOCAL, EVE_SITUACAO,"
                                      " EVE_EXCLUIDO) VALUES (?, 1, 'Festa', 'Parque', 'Aberto', 'N')"),
                       {e});
            for (int n = 1; n <= FichasPerEvent; ++n) {
                const int ficha = fichaId(e, n);
                db.execute(QStringLiteral("INSERT INTO FICHA (FIC_ID, FIC_EVE_ID, FIC_NUMERO, FIC_DESCRICAO, FIC_VALOR,"
                                          " FIC_EXCLUIDO) VALUES (?, ?, ?, 'Ficha', 2.5, ?)"),
                           {ficha, e, n, e == events ? 0 : 1});
            }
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
        qint64 id = 0;
        for (int day = 0; day < m_days; ++day) {
            const int event = day / DaysPerEvent + 1;
            const int online = day == m_days - 1 ? 0 : 1;
            const int caixa = day + 1;
            db.execute(QStringLiteral("INSERT INTO EQUIPAMENTO_CAIXA (EQC_ID, EQC_EQP_ID, EQC_EVE_ID, EQC_DTHR_ABERTURA,"
                                      " EQC_ONLINE) VALUES (?, 1, ?, ?, ?)"),
                       {caixa, event, QDateTime(FirstDay.addDays(day), QTime(8, 0)), online});
            for (int i = 0; i < SalesPerDay; ++i) {
                ++id;
                const int ficha = fichaId(event, i % FichasPerEvent + 1);
                const QDateTime stamp(FirstDay.addDays(day), QTime(8, 0).addSecs(i * 50));
                db.execute(sale, {id, ficha, stamp, QString::number(id), online, caixa});
                if (id % SalesPerReprint == 0)
                    db.execute(reprint, {id / SalesPerReprint, ficha, online, stamp});
            }
        }
        tx.commit();
    }

    static int fichaId(int event, int numero) { return (event - 1) * FichasPerEvent + numero; }

    QTemporaryDir m_dir;
    int m_days;
};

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
        auto result = dao.FindVendasByPeriodo(day.startOfDay(), QDateTime(day, QTime(23, 59, 59, 999)));
        rows = result->recordCount();
    }
    state.counters["rows"] = double(rows);
}

// The newest rows of the equipment: a scan from the newest sale that stops at the limit.
void BM_FindUltimasVendasLimit(benchmark::State &state)
{
    store(state);
    TTicketFichaDAO dao;
    for (auto _ : state)
        benchmark::DoNotOptimize(dao.FindUltimasVendasLimit(1, 10)->recordCount());
}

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
    runCount(state, [] {
        return TicketConnection().asInteger(QStringLiteral("SELECT COUNT(*) FROM EQUIPAMENTO_CAIXA WHERE EQC_ONLINE = 0"));
    });
}

BENCHMARK(BM_FindVendasByPeriodo)->Arg(10'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindUltimasVendasLimit)->Arg(10'000)->Arg(1'000'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CountVendasOffline)->Arg(10'000)->Arg(1'000'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CountReimpressoesOffline)->Arg(10'000)->Arg(1'000'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CountFichas)->Arg(10'000)->Arg(1'000'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CountCaixasOffline)->Arg(10'000)->Arg(1'000'000)->Unit(benchmark::kMicrosecond);

} // namespace
