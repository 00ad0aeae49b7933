/*
 * Measures JSON writing and reading of a busy day's sale list. One generated list of 100,000 sales
 * is written whole in each iteration. The read side parses a 10,000-sale text ten times, so both
 * sides count the same 100,000 sales per iteration.
 */
#include "web/dto.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

using namespace quil;

namespace {

constexpr int SaleCount = 100'000;

// One upload of a busy day: sales of a few fichas with cent prices and barcode numbers.
std::vector<TFichaVendaDTO> sales()
{
    std::vector<TFichaVendaDTO> list;
    list.reserve(SaleCount);
    for (int i = 0; i < SaleCount; ++i) {
        // The fields vary with i. For i = 3661, the ficha is 101, the price is 250 + 125 * 1 = 375
        // cents and the time is 09:01:01. Hours run from 08 to 23 and then wrap. The barcode is
        // 20190305 followed by i padded to 11 digits.
        list.push_back({41, 100 + i % 12, Currency::fromCents(250 + 125 * (i % 12)),
                        QStringLiteral("05/03/2019 %1:%2:%3")
                            .arg(8 + i / 3600 % 16, 2, 10, QLatin1Char('0'))
                            .arg(i / 60 % 60, 2, 10, QLatin1Char('0'))
                            .arg(i % 60, 2, 10, QLatin1Char('0')),
                        QStringLiteral("20190305%1").arg(i, 11, 10, QLatin1Char('0')), 2});
    }
    return list;
}

void BM_WriteFichaVendaList(benchmark::State &state)
{
    const std::vector<TFichaVendaDTO> list = sales();
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = json::writeList(list);
        // Every iteration writes the same list, so the size of the last text stands for each one.
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetItemsProcessed(state.iterations() * SaleCount);
    state.SetBytesProcessed(state.iterations() * std::int64_t(bytes));
}
BENCHMARK(BM_WriteFichaVendaList)->Unit(benchmark::kMillisecond);

// The same sales read back, as replies of the largest list a reply may hold (10,000).
void BM_ReadFichaVendaList(benchmark::State &state)
{
    constexpr int ReplyCount = 10'000;
    std::vector<TFichaVendaDTO> all = sales();
    all.resize(ReplyCount);
    const std::string text = json::writeList(all);
    for (auto _ : state) {
        for (int i = 0; i < SaleCount / ReplyCount; ++i) {
            const std::vector<TFichaVendaDTO> list = json::readList<TFichaVendaDTO>(text);
            benchmark::DoNotOptimize(list.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * SaleCount);
    // The text is counted once per parse, and each iteration makes ten parses.
    state.SetBytesProcessed(state.iterations() * std::int64_t(text.size()) * (SaleCount / ReplyCount));
}
BENCHMARK(BM_ReadFichaVendaList)->Unit(benchmark::kMillisecond);

} // namespace
