// The web upload of a terminal that sold 10,000 tickets offline: through the web
// transfer (records read through the record set, transfer records, JSON, the resource, the
// online marks) against the same batches done raw (one prepared SELECT, JSON written by
// hand, libcurl, one prepared UPDATE), both to the fake service on loopback. A third
// benchmark sends the prebuilt JSON only: what the link itself costs. The two sides run as
// alternated pairs (compare.h).
#include "compare.h"

#include "base/app_paths.h"
#include "base/sql_connection.h"
#include "support/fake_web_service.h"
#include "ticket/sync/web_transfer.h"
#include "ticket/store/ticket_database.h"
#include "tools/ticket_admin.h"
#include "web/config.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <log4cplus/logger.h>
#include <sqlite3.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace quil;

namespace {

// Each iteration uploads all of these sales, so the items-processed count of every benchmark below
// is iterations times this number.
constexpr int Sales = 10'000;
// The raw side and the send-only benchmark use the web transfer's own batch size, so all three
// send the same number of records per request.
constexpr int Batch = WebUploadBatchSize;
const QString Path = QStringLiteral("/rest/ficha-venda/add");

// A demonstration terminal with one closed cash register holding the offline sales, and
// the fake service answering every send with 200.
class Terminal {
public:
    // Order matters: the demo folder and AppPaths come first so TicketConnection opens the store
    // inside it, and the web config points at the fake service before any transfer runs.
    Terminal()
    {
        DemoTicketFolder(m_dir.path(), QString());
        AppPaths::setDir(m_dir.path());
        m_web.on(QStringLiteral("POST"), Path, test::FakeReply::json(200));
        TWebConfig::SetInstance(m_web.config());
        SqlConnection &db = TicketConnection();
        Transaction tx(db);
        // A closed cash register 1 (opening and closing times set, EQC_ONLINE 0), which every sale
        // below refers to through FVE_EQC_ID.
        db.execute(QStringLiteral("INSERT INTO EQUIPAMENTO_CAIXA (EQC_ID, EQC_EQP_ID, EQC_EVE_ID, EQC_DTHR_ABERTURA,"
                                  " EQC_DTHR_FECHAMENTO, EQC_ONLINE) VALUES (1, 1, 1, ?, ?, 0)"),
                   {QDateTime::currentDateTime(), QDateTime::currentDateTime()});
        const QDateTime start = QDateTime::currentDateTime();
        // Sale ids run 1..Sales: ticket 1 + id % 6, value 250 + 50 × (id % 6) cents, time start +
        // id ms, and an EAN ending in the id padded to 8 digits. For example, id 7 gives ticket 2,
        // 300 cents and an EAN ending 00000007.
        for (int id = 1; id <= Sales; ++id)
            db.execute(QStringLiteral("INSERT INTO FICHA_VENDA (FVE_ID, FVE_FIC_ID, FVE_VALOR, FVE_DTHR, FVE_EAN,"
                                      " FVE_ONLINE, FVE_IMPRESSA, FVE_EQP_ID, FVE_EQC_ID) VALUES (?, ?, ?, ?, ?, 0, 1, 1, 1)"),
                       {id, 1 + id % 6, Currency::fromCents(250 + 50 * (id % 6)), start.addMSecs(id),
                        QStringLiteral("2019030500001%1").arg(id, 8, 10, QLatin1Char('0'))});
        // All 10,000 inserts are committed in one transaction.
        tx.commit();
    }

    // Marks every sale offline again, so each iteration uploads the full set.
    void setOffline() { TicketConnection().execute(QStringLiteral("UPDATE FICHA_VENDA SET FVE_ONLINE = 0")); }
    QString dbPath() const { return m_dir.filePath(QStringLiteral("QuilTicket.db")); }
    // The fake service's loopback port plus the resource path.
    QByteArray url() const { return "http://127.0.0.1:" + QByteArray::number(m_web.port()) + Path.toUtf8(); }

private:
    QTemporaryDir m_dir;
    test::FakeWebService m_web;
};

// Built on first use by whichever benchmark runs first. It lives until static teardown, which is
// why main closes the ticket connection before returning.
Terminal &terminal()
{
    static Terminal instance;
    return instance;
}

void BM_WebUploadVendas(benchmark::State &state)
{
    Terminal &t = terminal();
    for (auto _ : state) {
        // Only the upload is timed. Resetting the online marks is left out.
        state.PauseTiming();
        t.setOffline();
        state.ResumeTiming();
        TWebTransfer().UploadVendas();
    }
    state.SetItemsProcessed(state.iterations() * Sales);
}

// libcurl with the headers the resources send.
class RawPost {
public:
    explicit RawPost(const QByteArray &url)
        : m_url(url)
    {
        m_curl = curl_easy_init();
        m_headers = curl_slist_append(m_headers, "Accept: application/json");
        m_headers = curl_slist_append(m_headers, "Content-Type: application/json;charset=UTF-8");
        m_headers = curl_slist_append(m_headers, "serviceKey: Qt7mZ4kWp9RbX2vNc8LhS3dFg6JyA5eU");
        curl_easy_setopt(m_curl, CURLOPT_URL, m_url.constData());
        curl_easy_setopt(m_curl, CURLOPT_HTTPHEADER, m_headers);
        // Reports every byte as consumed, so the reply body is dropped. The unary + turns the
        // captureless lambda into the plain function pointer the variadic setopt needs.
        curl_easy_setopt(m_curl, CURLOPT_WRITEFUNCTION, +[](char *, size_t size, size_t n, void *) { return size * n; });
    }
    ~RawPost()
    {
        curl_slist_free_all(m_headers);
        curl_easy_cleanup(m_curl);
    }

    void send(const std::string &json)
    {
        // libcurl does not copy POSTFIELDS. The string only has to stay alive through the perform
        // below. The explicit size spares a strlen.
        curl_easy_setopt(m_curl, CURLOPT_POSTFIELDS, json.data());
        curl_easy_setopt(m_curl, CURLOPT_POSTFIELDSIZE, long(json.size()));
        long status = 0;
        // The comma operator reads the status only after a successful perform. A transport error
        // or any status other than 200 throws.
        if (curl_easy_perform(m_curl) != CURLE_OK || (curl_easy_getinfo(m_curl, CURLINFO_RESPONSE_CODE, &status), status != 200))
            throw std::runtime_error("send failed");
    }

private:
    QByteArray m_url;
    CURL *m_curl = nullptr;
    curl_slist *m_headers = nullptr;
};

// "dd/mm/yyyy hh:mm:ss" from the stored "yyyy-MM-dd HH:mm:ss.zzz".
void appendDateBR(std::string &out, const char *s)
{
    // Fixed offsets into the stored text: "2019-03-05 10:11:12.345" gives "05/03/2019 10:11:12".
    // Milliseconds are dropped, and the text must hold at least 19 characters.
    out.append(s + 8, 2).append(1, '/').append(s + 5, 2).append(1, '/').append(s, 4).append(1, ' ').append(s + 11, 8);
}

void BM_RawUploadVendas(benchmark::State &state)
{
    Terminal &t = terminal();
    CloseTicketConnection(); // the raw side has the file to itself
    sqlite3 *db = nullptr;
    const QByteArray path = t.dbPath().toUtf8();
    const QByteArray key = TicketDatabaseKey().toUtf8();
    sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_key(db, key.constData(), int(key.size()));
    sqlite3_exec(db, "PRAGMA synchronous = FULL", nullptr, nullptr, nullptr);
    sqlite3_stmt *select = nullptr;
    sqlite3_stmt *mark = nullptr;
    // Keyset paging: each pass takes up to Batch offline sales with an id above the last one sent,
    // in id order. The inner joins leave out sales whose ticket, cash register or event row is
    // missing, and the ticket's event gives eventoId.
    sqlite3_prepare_v2(db,
                       "SELECT FICHA_VENDA.FVE_ID, FICHA_VENDA.FVE_FIC_ID, FICHA.FIC_EVE_ID, FICHA_VENDA.FVE_VALOR,"
                       " FICHA_VENDA.FVE_DTHR, FICHA_VENDA.FVE_EAN, FICHA_VENDA.FVE_EQP_ID FROM FICHA_VENDA"
                       " INNER JOIN FICHA ON (FICHA_VENDA.FVE_FIC_ID = FICHA.FIC_ID)"
                       " INNER JOIN EQUIPAMENTO_CAIXA ON (FICHA_VENDA.FVE_EQC_ID = EQUIPAMENTO_CAIXA.EQC_ID)"
                       " INNER JOIN EVENTO ON (FICHA.FIC_EVE_ID = EVENTO.EVE_ID)"
                       " WHERE FICHA_VENDA.FVE_ONLINE = 0 AND FICHA_VENDA.FVE_ID > ? ORDER BY FICHA_VENDA.FVE_ID LIMIT ?",
                       -1, &select, nullptr);
    sqlite3_prepare_v2(db, "UPDATE FICHA_VENDA SET FVE_ONLINE = 1 WHERE FVE_ID = ?", -1, &mark, nullptr);
    RawPost post(t.url());
    for (auto _ : state) {
        state.PauseTiming();
        // The reset goes through the raw connection, since the store's own connection was closed
        // above.
        sqlite3_exec(db, "UPDATE FICHA_VENDA SET FVE_ONLINE = 0", nullptr, nullptr, nullptr);
        state.ResumeTiming();
        // Zero lies below the first sale id, 1.
        sqlite3_int64 last = 0;
        for (;;) {
            std::vector<sqlite3_int64> ids;
            std::string json = "[";
            // Both parameters are rebound on each pass. The reset after the loop lets the same
            // statement run again.
            sqlite3_bind_int64(select, 1, last);
            sqlite3_bind_int(select, 2, Batch);
            while (sqlite3_step(select) == SQLITE_ROW) {
                // A comma goes only between objects, never before the first.
                if (!ids.empty())
                    json += ',';
                ids.push_back(sqlite3_column_int64(select, 0));
                char valor[32];
                // Two decimals, so 3.5 is written as 3.50.
                std::snprintf(valor, sizeof valor, "%.2f", sqlite3_column_double(select, 3));
                json += "{\"eventoId\":" + std::to_string(sqlite3_column_int64(select, 2))
                    + ",\"fichaId\":" + std::to_string(sqlite3_column_int64(select, 1)) + ",\"valor\":" + valor + ",\"dtHr\":\"";
                appendDateBR(json, reinterpret_cast<const char *>(sqlite3_column_text(select, 4)));
                json += "\",\"ean\":\"" + std::string(reinterpret_cast<const char *>(sqlite3_column_text(select, 5)))
                    + "\",\"equipamentoId\":" + std::to_string(sqlite3_column_int64(select, 6)) + '}';
            }
            sqlite3_reset(select);
            json += ']';
            // An empty page ends the pass without sending "[]".
            if (ids.empty())
                break;
            post.send(json);
            // Marks are written only after the send succeeds, one transaction per batch. A
            // throwing send leaves that batch offline.
            sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
            for (sqlite3_int64 id : ids) {
                sqlite3_bind_int64(mark, 1, id);
                sqlite3_step(mark);
                sqlite3_reset(mark);
            }
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
            // A short page is the last one. When Sales is a multiple of Batch, the final full page
            // leads to one more query that comes back empty.
            if (ids.size() < size_t(Batch))
                break;
            // The next page starts after the highest id just sent.
            last = ids.back();
        }
    }
    // The statements are finalized before the connection closes.
    sqlite3_finalize(select);
    sqlite3_finalize(mark);
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations() * Sales);
}

// The link alone: the ten batches' JSON, built before, sent with libcurl.
void BM_RawSendOnly(benchmark::State &state)
{
    Terminal &t = terminal();
    // Batch copies of one sale, serialized once outside the timed loop, so only the sends are
    // measured.
    std::vector<TFichaVendaDTO> batch(Batch, TFichaVendaDTO{1, 2, Currency::fromCents(350), QStringLiteral("05/03/2019 10:11:12"),
                                                            QStringLiteral("201903050000100001234"), 1});
    const std::string json = json::writeList(batch);
    RawPost post(t.url());
    // Sales / Batch sends per iteration, matching the number of requests a full upload makes.
    for (auto _ : state)
        for (int i = 0; i < Sales / Batch; ++i)
            post.send(json);
    state.SetItemsProcessed(state.iterations() * Sales);
}

} // namespace

int main(int argc, char **argv)
{
    // The call log of the upload has nowhere to go here.
    log4cplus::Logger::getRoot().setLogLevel(log4cplus::OFF_LOG_LEVEL);
    // Wall-clock time counts the waits on the fake service, which CPU time would leave out.
    benchmark::RegisterBenchmark("BM_WebUploadVendas", BM_WebUploadVendas)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("BM_RawUploadVendas", BM_RawUploadVendas)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("BM_RawSendOnly", BM_RawSendOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
    // Only the web and raw uploads form the compared pair. The send-only figure stands alone as
    // the cost of the link.
    const int status = bench::runBenchmarks(
        argc, argv,
        {{"Web upload " + std::to_string(Sales) + " sales", "BM_WebUploadVendas/real_time", "BM_RawUploadVendas/real_time"}},
        true);
    // Before the static terminal folder goes, and while the store's own state still exists.
    CloseTicketConnection();
    return status;
}
