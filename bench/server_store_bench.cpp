// Sale rows into the server database: through the server record set (keys drawn from
// SEQ_FVE_ID at insert, readable before the post) against the engine's own insert that
// draws the key inside the statement, prepared once. Embedded engine, one transaction.
#include "base/app_paths.h"
#include "base/sql_connection.h"
#include "server/ficha_dao.h"
#include "server/server_config.h"
#include "server/server_database.h"
#include "tools/server_admin.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <firebird/Interface.h>
#include <cstring>
#include <ibase.h>
#include <vector>

namespace quil::bench {
namespace {

// Rows each timed iteration writes on either side, so items processed come to iterations × 10,000.
constexpr int Sales = 10'000;

using namespace Firebird;

// One server database shared by both benchmarks, made on the first call to instance() in a
// temporary directory that is removed when the static is destroyed at exit.
class ServerStore {
public:
    static ServerStore &instance()
    {
        static ServerStore store;
        return store;
    }
    QString path() const { return m_dir.filePath(QStringLiteral("SERVER.FDB")); }
    SqlConnection &db() { return ServerConnection(); }
    void clear() { db().execute(QStringLiteral("DELETE FROM FICHA_VENDA")); }

private:
    // The order matters: the database is created first, then a settings file naming it by full
    // path, then the application directory is pointed at that folder, and only then does the
    // register row go through ServerConnection().
    ServerStore()
    {
        ServerInitOptions options;
        options.equipmentKey = QStringLiteral("BENCH");
        options.demo = true;
        InitServerDatabase(path(), options);
        QFile settings(m_dir.filePath(QString::fromLatin1(TServerConfig::FileName)));
        settings.open(QIODevice::WriteOnly);
        // The setting line ends in CR LF; the database path is the one path() builds from m_dir,
        // so the settings and the file always agree.
        settings.write(("Server.Database=" + path() + "\r\n").toUtf8());
        settings.close();
        AppPaths::setDir(m_dir.path());
        // Register 1 of equipment 1 and event 1, which every sale row of both benchmarks
        // references through FVE_EQP_ID = 1 and FVE_EQC_ID = 1.
        db().execute(QStringLiteral("INSERT INTO EQUIPAMENTO_CAIXA (EQC_ID, EQC_EQP_ID, EQC_EVE_ID, EQC_DTHR_ABERTURA,"
                                    " EQC_ONLINE) VALUES (1, 1, 1, CURRENT_TIMESTAMP, 0)"));
    }
    QTemporaryDir m_dir;
};

void BM_ServerRecordSetSales(benchmark::State &state)
{
    ServerStore &store = ServerStore::instance();
    TServerFichaDAO dao;
    const QDateTime start = QDateTime::currentDateTime();
    for (auto _ : state) {
        state.PauseTiming();
        // Emptied outside the timing so each iteration inserts its 10,000 rows into an empty
        // table.
        store.clear();
        state.ResumeTiming();
        // One transaction around all 10,000 posts, committed once below.
        Transaction tx(dao.Connection());
        dao.OpenEmpty(dao.Venda);
        for (int i = 0; i < Sales; ++i) {
            dao.Venda.insert();
            // Fichas 1 to 4 in turn: i = 5 gives ficha 2.
            dao.VendaFVE_FIC_ID.set(1 + i % 4);
            dao.VendaFVE_VALOR.set(Currency::fromCents(250));
            dao.VendaFVE_DTHR.set(start.addSecs(i));
            // Barcodes 100000 to 109999, one per row, so no two rows of an iteration share one.
            dao.VendaFVE_EAN.set(QString::number(100000 + i));
            dao.VendaFVE_EQP_ID.set(1);
            dao.VendaFVE_EQC_ID.set(1);
            dao.Venda.post();
        }
        tx.commit();
    }
    state.SetItemsProcessed(state.iterations() * Sales);
}
BENCHMARK(BM_ServerRecordSetSales)->Unit(benchmark::kMillisecond);

void BM_RawServerSales(benchmark::State &state)
{
    ServerStore &store = ServerStore::instance();
    // Drops the application's connection so this attachment is the only one on the file.
    ServerConnection().disconnect(); // one attachment at a time, as the terminal has
    IMaster *master = fb_get_master_interface();
    ThrowStatusWrapper status(master->getStatus());
    IUtil *util = master->getUtilInterface();
    IProvider *provider = master->getDispatcher();
    IXpbBuilder *dpb = util->getXpbBuilder(&status, IXpbBuilder::DPB, nullptr, 0);
    dpb->insertString(&status, isc_dpb_user_name, "SYSDBA");
    dpb->insertString(&status, isc_dpb_lc_ctype, "UTF8");
    const QByteArray path = store.path().toUtf8();
    IAttachment *attachment =
        provider->attachDatabase(&status, path.constData(), dpb->getBufferLength(&status), dpb->getBuffer(&status));
    dpb->dispose();

    // The message of the four parameters, laid out by the engine.
    IMetadataBuilder *builder = master->getMetadataBuilder(&status, 4);
    // The same four parameters as the record set sets: ficha, value, moment and barcode.
    const unsigned types[] = {SQL_LONG, SQL_INT64, SQL_TIMESTAMP, SQL_VARYING};
    const unsigned lengths[] = {4, 8, 8, 128};
    for (unsigned i = 0; i < 4; ++i) {
        // Adding one gives Firebird's nullable form of each type, which is why each parameter's
        // null indicator is written as 0 below.
        builder->setType(&status, i, types[i] + 1);
        builder->setLength(&status, i, lengths[i]);
    }
    // Scale -2 on the value: the 250 written per row is read as 2.50.
    builder->setScale(&status, 1, -2);
    // Character set 4 is the UTF8 the attachment asks for in its parameter block.
    builder->setCharSet(&status, 3, 4);
    IMessageMetadata *meta = builder->getMetadata(&status);
    builder->release();
    // Sized and laid out by the engine, alignment included; offsets are read back rather than
    // computed here.
    std::vector<unsigned char> buffer(meta->getMessageLength(&status), 0);
    unsigned offset[4];
    for (unsigned i = 0; i < 4; ++i) {
        offset[i] = meta->getOffset(&status, i);
        const short notNull = 0;
        std::memcpy(buffer.data() + meta->getNullOffset(&status, i), &notNull, sizeof notNull);
    }
    const QDateTime start = QDateTime::currentDateTime();
    for (auto _ : state) {
        state.PauseTiming();
        // The table is emptied in its own committed transaction, outside the timing.
        ITransaction *cleanup = attachment->startTransaction(&status, 0, nullptr);
        attachment->execute(&status, cleanup, 0, "DELETE FROM FICHA_VENDA", SQL_DIALECT_V6, nullptr, nullptr, nullptr,
                            nullptr);
        cleanup->commit(&status);
        state.ResumeTiming();
        ITransaction *tx = attachment->startTransaction(&status, 0, nullptr);
        // Prepared once per iteration, inside the timing, and reused for all 10,000 rows; the key
        // comes from NEXT VALUE FOR SEQ_FVE_ID inside the statement.
        IStatement *insert = attachment->prepare(
            &status, tx, 0,
            "INSERT INTO FICHA_VENDA (FVE_ID, FVE_FIC_ID, FVE_VALOR, FVE_DTHR, FVE_EAN, FVE_ONLINE, FVE_IMPRESSA,"
            " FVE_EQP_ID, FVE_EQC_ID) VALUES (NEXT VALUE FOR SEQ_FVE_ID, ?, ?, ?, ?, 0, 0, 1, 1)",
            SQL_DIALECT_V6, IStatement::PREPARE_PREFETCH_METADATA);
        for (int i = 0; i < Sales; ++i) {
            const QDateTime at = start.addSecs(i);
            const ISC_LONG fic = 1 + i % 4;
            const ISC_INT64 valor = 250;
            // Firebird dates count days from 17 November 1858, Julian day 2400001; times count
            // ten-thousandths of a second, so 08:00:00 (28,800,000 ms) becomes 288,000,000.
            const ISC_TIMESTAMP dthr{ISC_DATE(at.date().toJulianDay() - 2400001),
                                     ISC_TIME(at.time().msecsSinceStartOfDay() * 10)};
            const QByteArray ean = QByteArray::number(100000 + i);
            const ISC_USHORT eanLength = ISC_USHORT(ean.size());
            std::memcpy(buffer.data() + offset[0], &fic, sizeof fic);
            std::memcpy(buffer.data() + offset[1], &valor, sizeof valor);
            std::memcpy(buffer.data() + offset[2], &dthr, sizeof dthr);
            // A VARYING parameter is a 2-byte length followed by the bytes: "100005" is length 6,
            // then six characters.
            std::memcpy(buffer.data() + offset[3], &eanLength, sizeof eanLength);
            std::memcpy(buffer.data() + offset[3] + sizeof eanLength, ean.constData(), ean.size());
            insert->execute(&status, tx, meta, buffer.data(), nullptr, nullptr);
        }
        // The statement is freed before its transaction commits; the metadata, attachment and
        // provider are released only after the last iteration.
        insert->free(&status);
        tx->commit(&status);
    }
    meta->release();
    attachment->detach(&status);
    provider->release();
    status.dispose();
    state.SetItemsProcessed(state.iterations() * Sales);
}
BENCHMARK(BM_RawServerSales)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace quil::bench
