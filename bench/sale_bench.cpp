// Recording a sale: Finalizar of a 100-unit sale against 100 raw inserts in one transaction.
#include "raw_sales.h"

#include "base/app_paths.h"
#include "shell/ticket_config.h"
#include "ticket/sale/venda_ctr.h"
#include "ticket/store/ticket_database.h"
#include "tools/ticket_admin.h"

#include <QDateTime>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace quil;

namespace {

constexpr int Units = 100;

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
    }
    ~Terminal() { CloseTicketConnection(); }
    QString database() const { return m_dir.filePath(QStringLiteral("QuilTicket.db")); }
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

void BM_FinalizarSale(benchmark::State &state)
{
    const qint64 evento = terminal().evento();
    TTicketVendaCTR ctr;
    ctr.LoadEventoFichas(evento);
    TFichaTmp &t = ctr.FichaTmp();
    for (int r = 0; r < t.rowCount(); ++r) {
        t.setCurrentRow(r);
        t.setCurrentQtde(r == 0 ? Units - (t.rowCount() - 1) : 1);
    }
    t.setQtdeFilter(true);
    for (auto _ : state) {
        state.PauseTiming();
        TicketConnection().execute(QStringLiteral("DELETE FROM FICHA_VENDA"));
        state.ResumeTiming();
        ctr.Finalizar();
    }
    state.SetItemsProcessed(state.iterations() * Units);
}
BENCHMARK(BM_FinalizarSale)->Unit(benchmark::kMillisecond);

void BM_RawSale(benchmark::State &state)
{
    const QString path = terminal().database();
    CloseTicketConnection();
    bench::runRawSales(state, path, TicketDatabaseKey(), Units);
}
BENCHMARK(BM_RawSale)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
