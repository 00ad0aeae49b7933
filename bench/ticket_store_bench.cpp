// The terminal store: opening it, recording sales through record sets against raw prepared
// statements, and the next-id lookup on a large table.
#include "raw_sales.h"

#include "base/app_paths.h"
#include "base/sql_connection.h"
#include "ticket/store/ficha_dao.h"
#include "ticket/store/ticket_database.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

using namespace quil;

namespace {

constexpr int SalesPerRun = 1000;

// A terminal folder with its installed database for the whole run.
class Terminal {
public:
    Terminal()
    {
        AppPaths::setDir(m_dir.path());
        CreateTicketDatabase(database(), TicketDatabaseKey());
    }
    QString database() const { return m_dir.filePath(QStringLiteral("QuilTicket.db")); }

private:
    QTemporaryDir m_dir;
};

Terminal &terminal()
{
    static Terminal t;
    return t;
}

void emptySales(benchmark::State &state)
{
    state.PauseTiming();
    TicketConnection().execute(QStringLiteral("DELETE FROM FICHA_VENDA"));
    state.ResumeTiming();
}

// The first TicketConnection of a process: key derivation, checks, pragmas, upgrade probes.
void BM_OpenStore(benchmark::State &state)
{
    terminal();
    for (auto _ : state) {
        CloseTicketConnection();
        benchmark::DoNotOptimize(&TicketConnection());
    }
}
BENCHMARK(BM_OpenStore)->Unit(benchmark::kMillisecond);

// The engine alone: open, key, first read.
void BM_OpenStoreRaw(benchmark::State &state)
{
    const QByteArray path = terminal().database().toUtf8();
    const QByteArray key = TicketDatabaseKey().toUtf8();
    CloseTicketConnection();
    for (auto _ : state) {
        sqlite3 *db = nullptr;
        sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_key(db, key.constData(), int(key.size()));
        sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
}
BENCHMARK(BM_OpenStoreRaw)->Unit(benchmark::kMillisecond);

void BM_InsertSalesRecordSet(benchmark::State &state)
{
    terminal();
    TTicketFichaDAO dao;
    for (auto _ : state) {
        emptySales(state);
        dao.OpenEmpty(dao.Venda);
        Transaction tx(dao.Connection());
        for (int i = 0; i < SalesPerRun; ++i) {
            dao.Venda.insert();
            dao.VendaFVE_FIC_ID.set(1 + i % 6);
            dao.VendaFVE_VALOR.set(Currency::fromCents(250));
            dao.VendaFVE_EAN.set(QStringLiteral("2024050100001%1").arg(dao.VendaFVE_ID.asInteger(), 8, 10, QLatin1Char('0')));
            dao.VendaFVE_EQP_ID.set(1);
            dao.VendaFVE_EQC_ID.set(1);
            dao.Venda.post();
        }
        tx.commit();
    }
    state.SetItemsProcessed(state.iterations() * SalesPerRun);
}
BENCHMARK(BM_InsertSalesRecordSet)->Unit(benchmark::kMillisecond);

// The same rows through one raw prepared statement of the engine.
void BM_InsertSalesRaw(benchmark::State &state)
{
    const QString path = terminal().database();
    CloseTicketConnection();
    bench::runRawSales(state, path.toStdString(), TicketDatabaseKey().toStdString(), SalesPerRun, SalesPerRun);
}
BENCHMARK(BM_InsertSalesRaw)->Unit(benchmark::kMillisecond);

// TicketNextId on a table of state.range(0) rows.
void BM_TicketNextId(benchmark::State &state)
{
    terminal();
    SqlConnection &db = TicketConnection();
    // The framework calls this several times; fill the table once per size.
    if (db.asInteger(QStringLiteral("SELECT COUNT(*) FROM FICHA_VENDA")) != state.range(0)) {
        db.execute(QStringLiteral("DELETE FROM FICHA_VENDA"));
        Transaction tx(db);
        for (qint64 id = 1; id <= state.range(0); ++id) {
            db.execute(QStringLiteral("INSERT INTO FICHA_VENDA VALUES (?, 1, 2.5, '2024-05-01 10:00:00.000', ?, 0, 1, 1, 1)"),
                       {id, id});
        }
        tx.commit();
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(TicketNextId(QStringLiteral("FICHA_VENDA"), QStringLiteral("FVE_ID")));
}
BENCHMARK(BM_TicketNextId)->Arg(1)->Arg(1'000'000)->Unit(benchmark::kMicrosecond);

} // namespace
