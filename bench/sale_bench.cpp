// Recording a sale: Finalizar of sales of 1, 100 and 1,000 units against the same rows written
// straight through the engine (raw_sales.h), on the same file, in the same run, as
// alternated pairs (compare.h):
//
//   Finalizar 1000 units: A ms, raw B ms, ratio C
#include "compare.h"
#include "raw_sales.h"

#include "base/app_paths.h"
#include "shell/ticket_config.h"
#include "ticket/sale/venda_ctr.h"
#include "ticket/store/ticket_database.h"
#include "tools/ticket_admin.h"

#include <QGuiApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <log4cplus/logger.h>

#include <cstdio>
#include <string>

using namespace quil;

namespace {

// The table is emptied (untimed) whenever a side has written this many rows.
constexpr int ClearAfter = 20'000;
const int Sizes[] = {1, 100, 1000};

// A demo terminal (equipment, events, fichas) with a cash register open for the first event.
class Terminal {
public:
    Terminal()
    {
        AppPaths::setDir(m_dir.path());
        DemoTicketFolder(m_dir.path(), QString());
        SqlConnection &db = TicketConnection();
        m_evento = db.asInteger(QStringLiteral("SELECT MIN(EVE_ID) FROM EVENTO"));
        db.execute(QStringLiteral("INSERT INTO EQUIPAMENTO_CAIXA (EQC_ID, EQC_EQP_ID, EQC_EVE_ID, EQC_DTHR_ABERTURA,"
                                  " EQC_ONLINE) SELECT 1, EQP_ID, ?, '2026-01-01 08:00:00.000', 0 FROM EQUIPAMENTO"),
                   {m_evento});
        db.execute(QStringLiteral("UPDATE EQUIPAMENTO SET EQP_CAIXA_SITUACAO = 'Aberto'"));
    }
    std::string database() const { return m_dir.filePath(QStringLiteral("QuilTicket.db")).toStdString(); }
    qint64 evento() const { return m_evento; }

private:
    QTemporaryDir m_dir;
    qint64 m_evento = 0;
};

Terminal &terminal()
{
    static Terminal t;
    return t;
}

void BM_Finalizar(benchmark::State &state)
{
    const int units = int(state.range(0));
    const qint64 evento = terminal().evento();
    TicketConnection().execute(QStringLiteral("DELETE FROM FICHA_VENDA"));
    TTicketVendaCTR ctr;
    ctr.LoadEventoFichas(evento);
    TFichaTmp &t = ctr.FichaTmp();
    // Most units on the first ficha, one on each other while there are units left.
    int left = units;
    for (int r = t.rowCount() - 1; r >= 0; --r) {
        t.setCurrentRow(r);
        const int qtde = r == 0 ? left : (left > 1 ? 1 : 0);
        t.setCurrentQtde(qtde);
        left -= qtde;
    }
    t.setQtdeFilter(true);
    int64_t rows = 0;
    for (auto _ : state) {
        if (rows + units > ClearAfter) {
            state.PauseTiming();
            TicketConnection().execute(QStringLiteral("DELETE FROM FICHA_VENDA"));
            rows = 0;
            state.ResumeTiming();
        }
        ctr.Finalizar();
        rows += units;
    }
    state.SetItemsProcessed(state.iterations() * units);
}

void BM_RawSale(benchmark::State &state)
{
    bench::runRawSales(state, terminal().database(), TicketDatabaseKey().toStdString(), int(state.range(0)),
                       ClearAfter);
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    // The call log of Finalizar has nowhere to go here.
    log4cplus::Logger::getRoot().setLogLevel(log4cplus::OFF_LOG_LEVEL);
    for (int units : Sizes) {
        benchmark::RegisterBenchmark("BM_Finalizar", BM_Finalizar)->Arg(units)->UseRealTime()->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_RawSale", BM_RawSale)->Arg(units)->UseRealTime()->Unit(benchmark::kMillisecond);
    }

    std::vector<bench::Comparison> comparisons;
    for (int units : {100, 1000, 1}) {
        const std::string arg = "/" + std::to_string(units) + "/real_time";
        comparisons.push_back({"Finalizar " + std::to_string(units) + " units", "BM_Finalizar" + arg, "BM_RawSale" + arg,
                               "raw", 3});
    }
    const int status = bench::runBenchmarks(argc, argv, comparisons);
    CloseTicketConnection();
    return status;
}
