#pragma once

// The baseline of the store benchmarks: sale rows written straight through the engine,
// with one prepared statement, the way no framework could do it faster.
#include "ticket/sale/ficha_tmp.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

namespace quil::bench {

class RawSales {
public:
    RawSales(const QString &path, const QString &key)
    {
        const QByteArray p = path.toUtf8();
        const QByteArray k = key.toUtf8();
        sqlite3_open_v2(p.constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_key(m_db, k.constData(), int(k.size()));
        sqlite3_exec(m_db, "PRAGMA synchronous = FULL", nullptr, nullptr, nullptr);
        sqlite3_prepare_v2(m_db,
                           "INSERT INTO FICHA_VENDA (FVE_ID, FVE_FIC_ID, FVE_VALOR, FVE_DTHR, FVE_EAN, FVE_ONLINE,"
                           " FVE_IMPRESSA, FVE_EQP_ID, FVE_EQC_ID) VALUES (?, ?, 2.5, ?, ?, 0, 0, 1, 1)",
                           -1, &m_insert, nullptr);
    }
    ~RawSales()
    {
        sqlite3_finalize(m_insert);
        sqlite3_close(m_db);
    }
    RawSales(const RawSales &) = delete;
    RawSales &operator=(const RawSales &) = delete;

    void clear() { sqlite3_exec(m_db, "DELETE FROM FICHA_VENDA", nullptr, nullptr, nullptr); }

    // Sales 1..count in one transaction, each with its time stamp and barcode value.
    void insert(int count)
    {
        sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        for (int id = 1; id <= count; ++id) {
            const QDateTime now = QDateTime::currentDateTime();
            const QByteArray stamp = now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toUtf8();
            const int ficha = 1 + id % 6;
            const QByteArray ean = BuildFveEan(ficha, 1, id, now).toUtf8();
            sqlite3_bind_int64(m_insert, 1, id);
            sqlite3_bind_int64(m_insert, 2, ficha);
            sqlite3_bind_text(m_insert, 3, stamp.constData(), int(stamp.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(m_insert, 4, ean.constData(), int(ean.size()), SQLITE_TRANSIENT);
            sqlite3_step(m_insert);
            sqlite3_reset(m_insert);
        }
        sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
    }

private:
    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_insert = nullptr;
};

// The benchmark loop of the baseline: `count` sales per iteration into an emptied table.
inline void runRawSales(benchmark::State &state, const QString &path, const QString &key, int count)
{
    RawSales raw(path, key);
    for (auto _ : state) {
        state.PauseTiming();
        raw.clear();
        state.ResumeTiming();
        raw.insert(count);
    }
    state.SetItemsProcessed(state.iterations() * count);
}

} // namespace quil::bench
