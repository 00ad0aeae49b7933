// The synchronisation with the site's server database of a terminal that sold 5,000 tickets
// in one closed register: the operator's command (Sincronizar, as quil-ticket-admin sync runs
// it: the catalogue downloaded, the register and its sales uploaded, the terminal's rows
// marked as sent), against a raw program that sends the same rows: the register, then the
// sales read from the terminal store 500 at a time, each batch inserted with the key drawn
// inside the INSERT and committed once, and marked as sent in the store in one transaction.
// On the embedded engine and on a Firebird server of its own on 127.0.0.1, with forced writes
// as a site's server has them; alternated pairs (compare.h):
//
//   Server sync 5000 sales: A ms, raw B ms, ratio C
//   Server sync 5000 sales, local server: A ms, raw B ms, ratio C
#include "compare.h"

#include "base/app_paths.h"
#include "base/message_context.h"
#include "base/sql_connection.h"
#include "server/local_firebird_server.h"
#include "server/server_config.h"
#include "ticket/store/ticket_database.h"
#include "ticket/sync/sincronizacao.h"
#include "tools/demo_catalogue.h"
#include "tools/server_admin.h"
#include "tools/ticket_admin.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <firebird/Interface.h>
#include <ibase.h>
#include <log4cplus/logger.h>
#include <sqlite3.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace quil;
using namespace Firebird;

namespace {

// Sales of the terminal's one closed register; allSent demands exactly this many rows on the
// server.
constexpr int Sales = 5000;
// Rows per batch of the raw program: 5,000 sales make 10 batches of 500, each committed on the
// server and marked locally, and an eleventh, empty read ends the loop.
constexpr int Batch = 500;

// The last message of the command, to tell why a run failed.
class LastMessage : public TQuilBaseMessageAppender {
public:
    // Only the latest text is kept; each Append overwrites it.
    void Append(const TMessage &message) override { text = message.Text; }
    void Append(TQuestion &question) override
    {
        text = question.Text;
        // Every question is answered No, so the command never waits for an operator.
        question.Response = reNo;
    }
    QString GetTitle() const override { return QStringLiteral("Quil | Ticket"); }
    // Static, so it survives whichever instance the registered factory made and can be read by
    // sync after a failed run.
    static inline QString text;
};

// A server database with the demo catalogue and the terminal's equipment registered.
struct ServerDatabase {
    // The string given to InitServerDatabase and written as Server.Database, whether a file path
    // or a string from the local server.
    QString database; // as QuilServer.properties names it
    QString password;
};

// A demo terminal in server mode holding one closed register of the first event with its
// sales, none sent; the server databases it may synchronise with.
class Terminal {
public:
    // Everything the terminal holds is written in one transaction: one closed register of the
    // first event and its 5,000 sales, all marked as not sent.
    Terminal()
    {
        AppPaths::setDir(m_dir.path());
        DemoTicketFolder(m_dir.path(), QString());
        QFile settings(m_dir.filePath(QStringLiteral("QuilTicket.properties")));
        settings.open(QIODevice::Append);
        // The leading newline keeps the new setting off the file's last line should it lack a
        // final newline.
        settings.write("\nTicket.Conexao=SERVER\n");
        settings.close();
        SqlConnection &db = TicketConnection();
        Transaction tx(db);
        const qint64 evento = db.asInteger(QStringLiteral("SELECT MIN(EVE_ID) FROM EVENTO"));
        // Today at 08:00, so the register closes at 20:00, twelve hours later.
        const QDateTime start(QDate::currentDate(), QTime(8, 0));
        db.execute(QStringLiteral("INSERT INTO EQUIPAMENTO_CAIXA (EQC_ID, EQC_EQP_ID, EQC_EVE_ID, EQC_DTHR_ABERTURA,"
                                  " EQC_DTHR_FECHAMENTO, EQC_ONLINE) SELECT 1, EQP_ID, ?, ?, ?, 0 FROM EQUIPAMENTO"),
                   {evento, start, start.addSecs(12 * 3600)});
        std::vector<qint64> fichas;
        // Only fichas with a price, in id order, so the ficha of each sale below is fixed from run
        // to run.
        RowIterator rows = db.asIterator(
            QStringLiteral("SELECT FIC_ID FROM FICHA WHERE FIC_EVE_ID = ? AND FIC_VALOR > 0 ORDER BY FIC_ID"), {evento});
        while (rows.hasNext())
            fichas.push_back(rows.field(QStringLiteral("FIC_ID")).asLargeInt());
        // Sale ids 1 to 5,000; sale 7 gets the ficha at index 7 modulo the count and a value of
        // 250 + 50 × 1 = 300 cents, one second after 08:00 per id.
        for (int id = 1; id <= Sales; ++id)
            db.execute(QStringLiteral("INSERT INTO FICHA_VENDA (FVE_ID, FVE_FIC_ID, FVE_VALOR, FVE_DTHR, FVE_EAN,"
                                      " FVE_ONLINE, FVE_IMPRESSA, FVE_EQP_ID, FVE_EQC_ID)"
                                      " SELECT ?, ?, ?, ?, ?, 0, 1, EQP_ID, 1 FROM EQUIPAMENTO"),
                       {id, fichas[size_t(id) % fichas.size()], Currency::fromCents(250 + 50 * (id % 6)),
                        start.addSecs(id), QStringLiteral("2026010100001%1").arg(id, 8, 10, QLatin1Char('0'))});
        tx.commit();
        // The factory makes a fresh appender each time; all share the static text.
        MessageContext::RegisterAppender([] { return std::make_shared<LastMessage>(); });
    }

    // The terminal's SQLite store, opened directly by the raw program.
    QString dbPath() const { return m_dir.filePath(QStringLiteral("QuilTicket.db")); }
    // Server files go in the terminal's temporary directory and are removed with it.
    QString serverFile(const char *name) const { return m_dir.filePath(QLatin1String(name)); }

    // Points the terminal's settings at `server`.
    void use(const ServerDatabase &server) const
    {
        // Truncate replaces the whole file, so a switch between the embedded and the local server
        // leaves no setting of the other behind.
        QFile settings(m_dir.filePath(QString::fromLatin1(TServerConfig::FileName)));
        settings.open(QIODevice::WriteOnly | QIODevice::Truncate);
        settings.write(("Server.Database=" + server.database + "\nServer.User=SYSDBA\nServer.Password="
                        + server.password + "\n")
                           .toUtf8());
    }

private:
    QTemporaryDir m_dir;
};

// One terminal for all four benchmarks, built on first call and kept until exit.
Terminal &terminal()
{
    static Terminal t;
    return t;
}

// Creates the database with SYSDBA, the given password and the demo equipment key, so the
// terminal's equipment is already registered; the returned pair serves both attachments and
// settings.
ServerDatabase makeServer(const QString &database, const QString &password)
{
    ServerInitOptions options;
    options.user = QStringLiteral("SYSDBA");
    options.password = password;
    options.equipmentKey = QString::fromLatin1(demo::EquipamentoApiKey);
    options.demo = true;
    InitServerDatabase(database, options);
    return {database, password};
}

const ServerDatabase &embedded()
{
    // Created once, in the terminal's directory, on the first embedded benchmark.
    static const ServerDatabase server = makeServer(terminal().serverFile("server.fdb"), QStringLiteral("unused"));
    return server;
}

test::LocalFirebirdServer &localServer()
{
    // Started on first use; its skipped() text says why it could not be.
    static test::LocalFirebirdServer server;
    return server;
}

const std::optional<ServerDatabase> &onLocalServer()
{
    // Empty when the local server gave a reason to skip; both local-server benchmarks then skip
    // with that reason.
    static const std::optional<ServerDatabase> server = []() -> std::optional<ServerDatabase> {
        if (!localServer().skipped().isEmpty())
            return std::nullopt;
        return makeServer(localServer().path(terminal().serverFile("local-server.fdb")),
                          test::LocalFirebirdServer::Password);
    }();
    return server;
}

// A Firebird attachment through the engine's own interfaces.
class Attachment {
public:
    // Attaches as SYSDBA with the server's password and UTF8 as the connection character set;
    // ThrowStatusWrapper turns every failed call into an FbException, which rawSync catches.
    explicit Attachment(const ServerDatabase &server)
        : m_master(fb_get_master_interface())
        , m_status(m_master->getStatus())
    {
        m_provider = m_master->getDispatcher();
        IXpbBuilder *dpb = m_master->getUtilInterface()->getXpbBuilder(&m_status, IXpbBuilder::DPB, nullptr, 0);
        dpb->insertString(&m_status, isc_dpb_user_name, "SYSDBA");
        const QByteArray password = server.password.toUtf8();
        dpb->insertString(&m_status, isc_dpb_password, password.constData());
        dpb->insertString(&m_status, isc_dpb_lc_ctype, "UTF8");
        const QByteArray path = server.database.toUtf8();
        m_attachment = m_provider->attachDatabase(&m_status, path.constData(), dpb->getBufferLength(&m_status),
                                                  dpb->getBuffer(&m_status));
        dpb->dispose();
    }
    ~Attachment()
    {
        // Detaches before the provider and the status are released.
        if (m_attachment)
            m_attachment->detach(&m_status);
        m_provider->release();
        m_status.dispose();
    }
    IMaster *master() { return m_master; }
    ThrowStatusWrapper &status() { return m_status; }
    IAttachment *operator->() { return m_attachment; }

    // One statement in a transaction of its own, committed at once.
    void run(const char *sql)
    {
        ITransaction *tx = m_attachment->startTransaction(&m_status, 0, nullptr);
        m_attachment->execute(&m_status, tx, 0, sql, SQL_DIALECT_V6, nullptr, nullptr, nullptr, nullptr);
        tx->commit(&m_status);
    }

private:
    IMaster *m_master;
    ThrowStatusWrapper m_status;
    IProvider *m_provider = nullptr;
    IAttachment *m_attachment = nullptr;
};

// The single number a COUNT(*) query gives, read in a transaction of its own.
ISC_INT64 countOf(Attachment &fb, const char *sql)
{
    // The first column of the first row is copied as 64 bits, the size a COUNT(*) has in dialect
    // 3.
    ITransaction *tx = fb->startTransaction(&fb.status(), 0, nullptr);
    IResultSet *rows = fb->openCursor(&fb.status(), tx, 0, sql, SQL_DIALECT_V6, nullptr, nullptr, nullptr, nullptr, 0);
    IMessageMetadata *meta = rows->getMetadata(&fb.status());
    std::vector<unsigned char> row(meta->getMessageLength(&fb.status()));
    rows->fetchNext(&fb.status(), row.data());
    ISC_INT64 count = 0;
    std::memcpy(&count, row.data() + meta->getOffset(&fb.status(), 0), sizeof count);
    meta->release();
    rows->close(&fb.status());
    tx->commit(&fb.status());
    return count;
}

// Before each run (not timed): the server without registers and sales, the terminal's own
// not yet sent.
void resetStores(const ServerDatabase &server)
{
    {
        // Scoped so the attachment detaches before the terminal store and its settings are
        // touched.
        Attachment fb(server);
        fb.run("DELETE FROM FICHA_VENDA");
        fb.run("DELETE FROM EQUIPAMENTO_CAIXA");
        // Reading the emptied tables collects the deleted rows and their index entries, which
        // a site's server never holds: else every run's duplicate checks would wade through the
        // dead versions of the earlier runs' sales, with the same barcodes, and only the
        // synchronisation, which checks, would pay for them.
        countOf(fb, "SELECT COUNT(*) FROM FICHA_VENDA");
        countOf(fb, "SELECT COUNT(*) FROM EQUIPAMENTO_CAIXA");
    }
    SqlConnection &db = TicketConnection();
    // Every sale and register back to unsent, so both sides send the same 5,000 rows each run.
    db.execute(QStringLiteral("UPDATE FICHA_VENDA SET FVE_ONLINE = 0"));
    db.execute(QStringLiteral("UPDATE EQUIPAMENTO_CAIXA SET EQC_ONLINE = 0"));
    // The settings are rewritten each run so the command synchronises with this server.
    terminal().use(server);
}

// After each run (not timed): every sale on the server.
bool allSent(const ServerDatabase &server)
{
    Attachment fb(server);
    const ISC_INT64 count = countOf(fb, "SELECT COUNT(*) FROM FICHA_VENDA");
    const qint64 pending = TicketConnection().asInteger(
        QStringLiteral("SELECT COUNT(*) FROM FICHA_VENDA WHERE FVE_ONLINE = 0"));
    // Both must hold: 5,000 rows on the server and none left unsent on the terminal.
    return count == Sales && pending == 0;
}

// Only Sincronizar is timed; the reset before it and the check after it are paused.
void sync(benchmark::State &state, const ServerDatabase &server)
{
    for (auto _ : state) {
        state.PauseTiming();
        resetStores(server);
        state.ResumeTiming();
        const TSincronizacaoResult result = Sincronizar(TSincronizacaoHost{});
        state.PauseTiming();
        if (result != TSincronizacaoResult::Succeeded || !allSent(server)) {
            state.SkipWithError(("the synchronisation did not send every sale: " + LastMessage::text.toStdString()).c_str());
            // The loop stops at the first failed run, with the command's last message as the
            // reason.
            break;
        }
        state.ResumeTiming();
    }
    // With Iterations(1), as main registers every side, this comes to 5,000 items.
    state.SetItemsProcessed(state.iterations() * Sales);
}

// Prepared SQLite statement.
struct Statement {
    // stmt stays null when preparing fails; rawSync checks it before the timed loop.
    Statement(sqlite3 *db, const char *sql) { sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr); }
    ~Statement() { sqlite3_finalize(stmt); }
    sqlite3_stmt *stmt = nullptr;
};

// "yyyy-MM-dd HH:mm:ss.zzz" as the engine's timestamp.
ISC_TIMESTAMP timestamp(IUtil *util, const char *text)
{
    unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, ms = 0;
    // Fields missing from the text stay 0.
    std::sscanf(text, "%u-%u-%u %u:%u:%u.%u", &year, &month, &day, &hour, &minute, &second, &ms);
    // The engine's time unit is a ten-thousandth of a second: 08:00:01.250 has ms 250, stored as
    // 2,500 units with the seconds.
    return {util->encodeDate(year, month, day), util->encodeTime(hour, minute, second, ms * 10)};
}

// The parameters of one message, laid out by the engine.
class Message {
public:
    // Each pair is a type and a length, used as given; unlike the store benchmark no type is
    // turned nullable, so the zeroed buffer needs no null indicators set.
    Message(IMaster *master, ThrowStatusWrapper &status, std::initializer_list<std::pair<unsigned, unsigned>> fields,
            int scaledField = -1)
    {
        IMetadataBuilder *builder = master->getMetadataBuilder(&status, unsigned(fields.size()));
        unsigned i = 0;
        for (const auto &[type, length] : fields) {
            builder->setType(&status, i, type);
            builder->setLength(&status, i, length);
            if (type == SQL_VARYING)
                builder->setCharSet(&status, i, 4); // UTF8
            ++i;
        }
        if (scaledField >= 0)
            builder->setScale(&status, unsigned(scaledField), -2);
        meta = builder->getMetadata(&status);
        builder->release();
        buffer.assign(meta->getMessageLength(&status), 0);
        for (i = 0; i < fields.size(); ++i)
            offsets.push_back(meta->getOffset(&status, i));
    }
    ~Message() { meta->release(); }
    // Copies the raw bytes of value, so T must match the field: ISC_LONG for SQL_LONG, ISC_INT64
    // for SQL_INT64, ISC_TIMESTAMP for SQL_TIMESTAMP.
    template<class T>
    void set(int field, const T &value)
    {
        std::memcpy(buffer.data() + offsets[size_t(field)], &value, sizeof value);
    }
    // A 2-byte length, then the bytes; the length must fit the field's declared size, 128 for the
    // barcode.
    void setText(int field, const char *text, int length)
    {
        const ISC_USHORT size = ISC_USHORT(length);
        std::memcpy(buffer.data() + offsets[size_t(field)], &size, sizeof size);
        std::memcpy(buffer.data() + offsets[size_t(field)] + sizeof size, text, size_t(length));
    }
    IMessageMetadata *meta = nullptr;
    std::vector<unsigned char> buffer;
    std::vector<unsigned> offsets;
};

void rawSync(benchmark::State &state, const ServerDatabase &server)
{
    Terminal &t = terminal();
    sqlite3 *raw = nullptr;
    const QByteArray path = t.dbPath().toUtf8();
    const QByteArray key = TicketDatabaseKey().toUtf8();
    sqlite3_open_v2(path.constData(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    // Declared before the statements so they are finalised before sqlite3_close_v2 runs at return.
    std::unique_ptr<sqlite3, int (*)(sqlite3 *)> db(raw, sqlite3_close_v2);
    sqlite3_key(raw, key.constData(), int(key.size()));
    sqlite3_busy_timeout(raw, 5000);
    // The store writes with FULL sync, as the terminal's own connection does in the store
    // benchmarks.
    sqlite3_exec(raw, "PRAGMA synchronous = FULL", nullptr, nullptr, nullptr);
    Statement caixas(raw, "SELECT EQC_ID, EQC_EQP_ID, EQC_EVE_ID, EQC_DTHR_ABERTURA, EQC_DTHR_FECHAMENTO"
                          " FROM EQUIPAMENTO_CAIXA WHERE EQC_ONLINE = 0");
    // Pages by id: each batch reads the next 500 unsent sales of the register with ids above the
    // last batch's highest.
    Statement vendas(raw, "SELECT FVE_ID, FVE_FIC_ID, FVE_VALOR, FVE_DTHR, FVE_EAN, FVE_IMPRESSA, FVE_EQP_ID"
                          " FROM FICHA_VENDA WHERE FVE_EQC_ID = ? AND FVE_ONLINE = 0 AND FVE_ID > ?"
                          " ORDER BY FVE_ID LIMIT ?");
    Statement markVenda(raw, "UPDATE FICHA_VENDA SET FVE_ONLINE = 1 WHERE FVE_ID = ?");
    Statement markCaixa(raw, "UPDATE EQUIPAMENTO_CAIXA SET EQC_ONLINE = 1 WHERE EQC_ID = ?");
    // A statement that failed to prepare skips the benchmark before any run.
    if (!caixas.stmt || !vendas.stmt || !markVenda.stmt || !markCaixa.stmt) {
        state.SkipWithError(sqlite3_errmsg(raw));
        return;
    }

    for (auto _ : state) {
        state.PauseTiming();
        resetStores(server);
        state.ResumeTiming();
        try {
            // A new attachment each run, inside the timing, as the command must attach too.
            Attachment fb(server);
            ThrowStatusWrapper &status = fb.status();
            IUtil *util = fb.master()->getUtilInterface();
            // Opening and closing moments of the register, plus a one-field message that receives
            // the server's new register id.
            Message caixa(fb.master(), status, {{SQL_LONG, 4}, {SQL_LONG, 4}, {SQL_TIMESTAMP, 8}, {SQL_TIMESTAMP, 8}});
            Message caixaId(fb.master(), status, {{SQL_LONG, 4}});
            // The seven sale parameters; field 1, the value, is scaled to cents.
            Message venda(fb.master(), status,
                          {{SQL_LONG, 4}, {SQL_INT64, 8}, {SQL_TIMESTAMP, 8}, {SQL_VARYING, 128}, {SQL_SHORT, 2},
                           {SQL_LONG, 4}, {SQL_LONG, 4}},
                          1);
            ITransaction *tx = fb->startTransaction(&status, 0, nullptr);
            IStatement *insert = fb->prepare(
                &status, tx, 0,
                "INSERT INTO FICHA_VENDA (FVE_ID, FVE_FIC_ID, FVE_VALOR, FVE_DTHR, FVE_EAN, FVE_IMPRESSA, FVE_EQP_ID,"
                " FVE_EQC_ID) VALUES (NEXT VALUE FOR SEQ_FVE_ID, ?, ?, ?, ?, ?, ?, ?)",
                SQL_DIALECT_V6, IStatement::PREPARE_PREFETCH_METADATA);
            while (sqlite3_step(caixas.stmt) == SQLITE_ROW) {
                const sqlite3_int64 local = sqlite3_column_int64(caixas.stmt, 0);
                caixa.set(0, ISC_LONG(sqlite3_column_int64(caixas.stmt, 1)));
                caixa.set(1, ISC_LONG(sqlite3_column_int64(caixas.stmt, 2)));
                caixa.set(2, timestamp(util, reinterpret_cast<const char *>(sqlite3_column_text(caixas.stmt, 3))));
                caixa.set(3, timestamp(util, reinterpret_cast<const char *>(sqlite3_column_text(caixas.stmt, 4))));
                // RETURNING writes the key drawn from SEQ_EQC_ID into caixaId's buffer.
                fb->execute(&status, tx, 0,
                            "INSERT INTO EQUIPAMENTO_CAIXA (EQC_ID, EQC_EQP_ID, EQC_EVE_ID, EQC_DTHR_ABERTURA,"
                            " EQC_DTHR_FECHAMENTO) VALUES (NEXT VALUE FOR SEQ_EQC_ID, ?, ?, ?, ?) RETURNING EQC_ID",
                            SQL_DIALECT_V6, caixa.meta, caixa.buffer.data(), caixaId.meta, caixaId.buffer.data());
                ISC_LONG serverCaixa = 0;
                std::memcpy(&serverCaixa, caixaId.buffer.data() + caixaId.offsets[0], sizeof serverCaixa);
                // Field 6 is FVE_EQC_ID, the server's id of this register, the same for all its
                // sales.
                venda.set(6, serverCaixa);
                sqlite3_int64 last = 0;
                for (;;) {
                    std::vector<sqlite3_int64> ids;
                    sqlite3_bind_int64(vendas.stmt, 1, local);
                    sqlite3_bind_int64(vendas.stmt, 2, last);
                    sqlite3_bind_int(vendas.stmt, 3, Batch);
                    while (sqlite3_step(vendas.stmt) == SQLITE_ROW) {
                        sqlite3_stmt *row = vendas.stmt;
                        ids.push_back(sqlite3_column_int64(row, 0));
                        venda.set(0, ISC_LONG(sqlite3_column_int64(row, 1)));
                        // The stored real becomes cents, rounded: 2.5 becomes 250, 3.0 becomes
                        // 300.
                        venda.set(1, ISC_INT64(std::llround(sqlite3_column_double(row, 2) * 100)));
                        venda.set(2, timestamp(util, reinterpret_cast<const char *>(sqlite3_column_text(row, 3))));
                        venda.setText(3, reinterpret_cast<const char *>(sqlite3_column_text(row, 4)),
                                      sqlite3_column_bytes(row, 4));
                        venda.set(4, ISC_SHORT(sqlite3_column_int(row, 5)));
                        venda.set(5, ISC_LONG(sqlite3_column_int64(row, 6)));
                        insert->execute(&status, tx, venda.meta, venda.buffer.data(), nullptr, nullptr);
                    }
                    // Reset so the next batch can bind its own register, last id and limit.
                    sqlite3_reset(vendas.stmt);
                    if (ids.empty())
                        break;
                    // The server batch commits before the local marks, so a failure between the
                    // two leaves rows sent but not yet marked, never marked but absent.
                    tx->commit(&status);
                    tx = fb->startTransaction(&status, 0, nullptr);
                    // All marks of a batch in one local transaction, one sync to disk per batch.
                    sqlite3_exec(raw, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
                    for (sqlite3_int64 id : ids) {
                        sqlite3_bind_int64(markVenda.stmt, 1, id);
                        sqlite3_step(markVenda.stmt);
                        sqlite3_reset(markVenda.stmt);
                    }
                    sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr);
                    // The highest id of this batch, since rows come in id order.
                    last = ids.back();
                }
                sqlite3_bind_int64(markCaixa.stmt, 1, local);
                sqlite3_step(markCaixa.stmt);
                sqlite3_reset(markCaixa.stmt);
            }
            // Reset so the next run reads the registers from the start.
            sqlite3_reset(caixas.stmt);
            insert->free(&status);
            // Commits the transaction started after the last batch.
            tx->commit(&status);
        } catch (const FbException &e) {
            char text[512];
            // The engine's own text of the failure, cut to 511 characters.
            fb_get_master_interface()->getUtilInterface()->formatStatus(text, sizeof text, e.getStatus());
            state.SkipWithError(text);
            break;
        }
        state.PauseTiming();
        // Checked outside the timing; a raw run that left a sale unsent ends the benchmark.
        if (!allSent(server)) {
            state.SkipWithError("the raw program did not send every sale");
            break;
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * Sales);
}

void BM_ServerSync(benchmark::State &state)
{
    sync(state, embedded());
}

void BM_RawServerSync(benchmark::State &state)
{
    rawSync(state, embedded());
}

void BM_ServerSyncLocalServer(benchmark::State &state)
{
    // The local-server check runs first, so a missing server skips before any reset or attachment.
    if (!onLocalServer()) {
        state.SkipWithError(("no local Firebird server: " + localServer().skipped().toStdString()).c_str());
        return;
    }
    sync(state, *onLocalServer());
}

void BM_RawServerSyncLocalServer(benchmark::State &state)
{
    if (!onLocalServer()) {
        state.SkipWithError(("no local Firebird server: " + localServer().skipped().toStdString()).c_str());
        return;
    }
    rawSync(state, *onLocalServer());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The call log of the synchronisation has nowhere to go here.
    log4cplus::Logger::getRoot().setLogLevel(log4cplus::OFF_LOG_LEVEL);
    // One run of a side is one synchronisation of the 5,000 sales.
    const struct {
        const char *name;
        // Each side is registered with Iterations(1), so one run is one synchronisation of all the
        // sales.
        void (*run)(benchmark::State &);
    } sides[] = {{"BM_ServerSync", BM_ServerSync},
                 {"BM_RawServerSync", BM_RawServerSync},
                 {"BM_ServerSyncLocalServer", BM_ServerSyncLocalServer},
                 {"BM_RawServerSyncLocalServer", BM_RawServerSyncLocalServer}};
    for (const auto &side : sides)
        benchmark::RegisterBenchmark(side.name, side.run)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
    // The comparisons below name the benchmarks as the library reports them, with the
    // "/iterations:1/real_time" suffix those registrations add.
    const std::string sales = "Server sync " + std::to_string(Sales) + " sales";
    const int status = bench::runBenchmarks(
        argc, argv,
        {{sales, "BM_ServerSync/iterations:1/real_time", "BM_RawServerSync/iterations:1/real_time"},
         {sales + ", local server", "BM_ServerSyncLocalServer/iterations:1/real_time",
          "BM_RawServerSyncLocalServer/iterations:1/real_time"}});
    // The terminal's connection is closed only after every benchmark has run.
    CloseTicketConnection();
    return status;
}
