// What verifying the terminal store costs at open, by the number of sales it holds: the
// open with the quick check the terminal runs, the same open without it, and the full
// check of quil-ticket-admin check. The file is in the page cache after the first run, as
// it is at a terminal's start shortly after the last.
#include "base/sql_connection.h"
#include "ticket/store/sqlite_backend.h"
#include "ticket/store/ticket_schema.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <map>
#include <memory>

namespace quil {
namespace {

const QString Key = QStringLiteral("ChaveDoBancoBench");

// One store per size, built once for the whole run: base tables, the upgrade, and `sales`
// sales spread over 100 cash registers with their barcode values.
QString store(int sales)
{
    static QTemporaryDir dir;
    static std::map<int, QString> built;
    if (auto found = built.find(sales); found != built.end())
        return found->second;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("QuilTicket-%1.db").arg(sales));
    SqlConnection db(std::make_unique<SqliteBackend>(path, Key, SqliteBackend::Mode::Create));
    CreateTicketBaseTables(db);
    UpgradeTicketSchema(db);
    Transaction tx(db);
    db.execute(QStringLiteral(
        "INSERT INTO FICHA_VENDA (FVE_ID, FVE_FIC_ID, FVE_VALOR, FVE_DTHR, FVE_EAN, FVE_ONLINE, FVE_IMPRESSA,"
        " FVE_EQP_ID, FVE_EQC_ID)"
        " WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?)"
        " SELECT i, 1 + i % 6, 2.5 + i % 40, strftime('%Y-%m-%d %H:%M:%f', 1700000000 + i * 7, 'unixepoch'),"
        " printf('%04d%06d%08d%012d', 1 + i % 6, 1 + i / 10000, i, i * 7919 % 1000000000000), i % 2, 1, 1,"
        " 1 + i / 10000 FROM n"),
               {sales});
    tx.commit();
    db.disconnect();
    return built[sales] = path;
}

SqliteBackend::Verification verification(bool quickCheck)
{
    return {quickCheck, TicketBaseTables()};
}

void openStore(benchmark::State &state, bool quickCheck)
{
    const QString path = store(int(state.range(0)));
    for (auto _ : state) {
        SqliteBackend backend(path, Key, SqliteBackend::Mode::OpenExisting, verification(quickCheck));
        backend.open();
        backend.close();
    }
    state.counters["MB"] = double(QFile(path).size()) / 1e6;
}

void BM_OpenVerified(benchmark::State &state)
{
    openStore(state, true);
}

void BM_OpenUnverified(benchmark::State &state)
{
    openStore(state, false);
}

void BM_FullCheck(benchmark::State &state)
{
    const QString path = store(int(state.range(0)));
    for (auto _ : state) {
        SqliteBackend backend(path, Key, SqliteBackend::Mode::ReadOnly);
        backend.open();
        benchmark::DoNotOptimize(backend.integrityProblems());
    }
}

BENCHMARK(BM_OpenVerified)->Arg(10'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenUnverified)->Arg(10'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullCheck)->Arg(10'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace quil
