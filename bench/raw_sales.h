#pragma once

// The baseline of the store benchmarks: the rows of a sale written straight through the
// engine, doing only what the engine must for them: one transaction that takes the write
// lock, the next id read once, one prepared statement bound and stepped per row. The moment
// of the sale is read and formatted once, with the C library; each row's barcode text is
// made with std::to_chars.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <charconv>
#include <cstdint>
#include <ctime>
#include <stdexcept>
#include <string>

namespace quil::bench {

class RawSales {
public:
    RawSales(const std::string &path, const std::string &key)
    {
        if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            fail();
        sqlite3_key(m_db, key.data(), int(key.size()));
        sqlite3_busy_timeout(m_db, 5000);
        exec("PRAGMA journal_mode = WAL");
        exec("PRAGMA synchronous = FULL");
        prepare("INSERT INTO FICHA_VENDA (FVE_ID, FVE_FIC_ID, FVE_VALOR, FVE_DTHR, FVE_EAN, FVE_ONLINE,"
                " FVE_IMPRESSA, FVE_EQP_ID, FVE_EQC_ID) VALUES (?, ?, ?, ?, ?, 0, 0, ?, ?)",
                &m_insert);
        prepare("SELECT COALESCE(MAX(FVE_ID), 0) FROM FICHA_VENDA", &m_maxId);
    }
    ~RawSales()
    {
        sqlite3_finalize(m_insert);
        sqlite3_finalize(m_maxId);
        sqlite3_close(m_db);
    }
    RawSales(const RawSales &) = delete;
    RawSales &operator=(const RawSales &) = delete;

    void clear() { exec("DELETE FROM FICHA_VENDA"); }

    // One sale of `count` units of ficha `ficha` (event `evento`) on equipment and register 1.
    void insert(int count, int ficha = 1, int evento = 1, double valor = 2.5, int equipamento = 1, int caixa = 1)
    {
        exec("BEGIN IMMEDIATE");
        sqlite3_step(m_maxId);
        const sqlite3_int64 first = sqlite3_column_int64(m_maxId, 0) + 1;
        sqlite3_reset(m_maxId);

        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        char stamp[32];
        const size_t stampSize = std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S.000", &local);
        const long long wallSeconds = static_cast<long long>(timegm(&local));

        for (sqlite3_int64 id = first; id < first + count; ++id) {
            char ean[96];
            char *end = std::to_chars(ean, ean + 24, ficha).ptr;
            end = std::to_chars(end, end + 24, evento).ptr;
            end = std::to_chars(end, end + 24, id).ptr;
            end = std::to_chars(end, end + 24, wallSeconds).ptr;
            sqlite3_bind_int64(m_insert, 1, id);
            sqlite3_bind_int64(m_insert, 2, ficha);
            sqlite3_bind_double(m_insert, 3, valor);
            sqlite3_bind_text(m_insert, 4, stamp, int(stampSize), SQLITE_STATIC);
            sqlite3_bind_text(m_insert, 5, ean, int(end - ean), SQLITE_STATIC);
            sqlite3_bind_int64(m_insert, 6, equipamento);
            sqlite3_bind_int64(m_insert, 7, caixa);
            if (sqlite3_step(m_insert) != SQLITE_DONE)
                fail();
            sqlite3_reset(m_insert);
        }
        exec("COMMIT");
    }

private:
    [[noreturn]] void fail() { throw std::runtime_error(sqlite3_errmsg(m_db)); }
    void exec(const char *sql)
    {
        if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            fail();
    }
    void prepare(const char *sql, sqlite3_stmt **stmt)
    {
        if (sqlite3_prepare_v2(m_db, sql, -1, stmt, nullptr) != SQLITE_OK)
            fail();
    }

    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_insert = nullptr;
    sqlite3_stmt *m_maxId = nullptr;
};

// The benchmark loop of the baseline: sales of `count` units, the table emptied (untimed)
// whenever it has grown past `clearAfter` rows.
inline void runRawSales(benchmark::State &state, const std::string &path, const std::string &key, int count,
                        int clearAfter = 0)
{
    RawSales raw(path, key);
    raw.clear();
    int64_t rows = 0;
    for (auto _ : state) {
        if (rows + count > clearAfter) {
            state.PauseTiming();
            raw.clear();
            rows = 0;
            state.ResumeTiming();
        }
        raw.insert(count);
        rows += count;
    }
    state.SetItemsProcessed(state.iterations() * count);
}

} // namespace quil::bench
