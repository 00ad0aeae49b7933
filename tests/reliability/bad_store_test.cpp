// Stores a site can end up with: each is refused at start and by `check` with a Portuguese
// reason, and neither touches the file nor creates anything beside it.
#include "base/app_paths.h"
#include "base/sql_connection.h"
#include "shell/properties_file.h"
#include "support/temp_terminal.h"
#include "ticket/store/sqlite_backend.h"
#include "ticket/store/ticket_database.h"
#include "tools/folder_check.h"
#include "tools/ticket_admin.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QSet>
#include <functional>
#include <gtest/gtest.h>

namespace quil {
namespace {

// File name of the store inside each terminal folder; it also prefixes the "-wal" and "-shm" names
// that snapshot and the stale-log case build.
const QString Db = QStringLiteral("QuilTicket.db");
// Subject of the one line of CheckTicketFolder's answer that the loop below looks for; its detail
// must carry the case's reason.
const QString DatabaseLine = QStringLiteral("Banco de dados (QuilTicket.db)");

// The folder's files and their bytes. The engine's shared-memory index beside a write-ahead
// log is a reader's marks, not a file of the store, and is left out.
QMap<QString, QByteArray> snapshot(const QString &folder)
{
    // Maps each file name to its whole contents, so comparing two snapshots with == catches a
    // changed byte, a removed file or a new file such as a journal or log created beside the
    // store.
    QMap<QString, QByteArray> files;
    for (const QFileInfo &info : QDir(folder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot)) {
        // The -shm file is skipped only when a -wal sits beside it; without a log it counts as any
        // other file, so an index left behind by an open still shows up as a difference.
        if (info.fileName() == Db + QStringLiteral("-shm") && QFile::exists(QDir(folder).filePath(Db + QStringLiteral("-wal"))))
            continue;
        QFile f(info.filePath());
        // A file that cannot be read gets "?" as its bytes instead of being dropped, so its name
        // still counts in the comparison.
        files.insert(info.fileName(), f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("?"));
    }
    return files;
}

void setSetting(const QString &folder, const char *name, const QString &value)
{
    // Loads the folder's QuilTicket.properties, changes one key and saves it back; the empty-key
    // case passes an empty QString here to blank Ticket.DatabaseKey.
    PropertiesFile p = PropertiesFile::load(QDir(folder).filePath(QStringLiteral("QuilTicket.properties")));
    p.setValue(QLatin1String(name), value);
    p.save();
}

// A demo terminal with 1,500 sales, so that the sale table and its indexes span many pages.
void withSales(const QString &folder)
{
    // Opened with TicketDatabaseKey(); callers run inside c.make, which the loop wraps in a
    // ScopedAppDir for this folder.
    SqlConnection db(std::make_unique<SqliteBackend>(QDir(folder).filePath(Db), TicketDatabaseKey()));
    // All 1,500 inserts go in one transaction, committed once at the end.
    Transaction tx(db);
    // Each row gets a minute string from arg(i, 4, 10, '0'), e.g. i = 7 gives "2024-05-01
    // 10:0007", and a 60-character EAN, so the rows are wide and the table and the index on
    // FVE_DTHR need many pages.
    for (int i = 0; i < 1500; ++i)
        db.execute(QStringLiteral("INSERT INTO FICHA_VENDA (FVE_ID, FVE_FIC_ID, FVE_VALOR, FVE_DTHR, FVE_EAN, FVE_ONLINE,"
                                  " FVE_IMPRESSA, FVE_EQP_ID, FVE_EQC_ID) VALUES (NULL, 1, 5, ?, ?, 0, 1, 1, 1)"),
                   {QStringLiteral("2024-05-01 10:%1").arg(i, 4, 10, QLatin1Char('0')), QString(60, QLatin1Char('x'))});
    tx.commit();
}

void flipByteOfRootPage(const QString &folder, const char *name)
{
    const QString path = QDir(folder).filePath(Db);
    qint64 page = 0, pageSize = 0;
    {
        // Read-only connection in its own block, so it is closed before the raw file is rewritten
        // below.
        SqlConnection db(std::make_unique<SqliteBackend>(path, TicketDatabaseKey(), SqliteBackend::Mode::ReadOnly));
        page = db.asInteger(QStringLiteral("SELECT rootpage FROM sqlite_master WHERE name = ?"), {QString::fromLatin1(name)});
        pageSize = db.asInteger(QStringLiteral("PRAGMA page_size"));
    }
    QFile f(path);
    // Requiring page > 1 keeps the flip off page 1, where the file header lives.
    ASSERT_TRUE(page > 1 && f.open(QIODevice::ReadWrite));
    QByteArray bytes = f.readAll();
    // Page p starts at (p - 1) * pageSize; with rootpage 3 and 1024-byte pages the flipped byte is
    // at 2048 + 341 = 2389. XOR 0x10 changes exactly one bit of ciphertext.
    bytes[(page - 1) * pageSize + pageSize / 3] = char(bytes[(page - 1) * pageSize + pageSize / 3] ^ 0x10);
    // The whole buffer goes back from offset 0 at the same length, so only that one byte differs
    // on disk.
    f.seek(0);
    f.write(bytes);
}

class BadStoreTest : public ::testing::Test {
protected:
    test::TempTerminal terminal;
};

TEST_F(BadStoreTest, EachBadStoreIsRefusedAtStartAndByCheckLeavingTheFolderAsItWas)
{
    using Make = std::function<void(const QString &folder)>;
    // name labels the SCOPED_TRACE, make damages a freshly installed folder, and reason is a
    // fragment that both the start message and the check detail must contain.
    struct Case {
        const char *name;
        Make make;
        QString reason; // part of what the operator reads at start and the technician in check
    };
    const Case cases[] = {
        {"wrong key", [](const QString &f) { setSetting(f, "Ticket.DatabaseKey", QStringLiteral("OutraChave-123")); },
         QStringLiteral("não abre com a chave de Ticket.DatabaseKey (QuilTicket.properties): nenhuma página")},
        {"empty key for a store with its own key",
         [](const QString &f) {
             // Installed with the site's key; the setting emptied afterwards falls back to the default key.
             QDir(f).removeRecursively();
             QDir().mkpath(f);
             QFile p(QDir(f).filePath(QStringLiteral("QuilTicket.properties")));
             ASSERT_TRUE(p.open(QIODevice::WriteOnly));
             // The key is written before the install below, so DemoTicketFolder finds it already
             // set in the folder.
             p.write("Ticket.DatabaseKey=ChaveDoSite-77\r\n");
             p.close();
             DemoTicketFolder(f, QString());
             setSetting(f, "Ticket.DatabaseKey", QString());
         },
         QStringLiteral("não abre com a chave padrão, que vale porque Ticket.DatabaseKey está vazia")},
        {"plain SQLite file",
         [](const QString &f) {
             // The encrypted store is removed first; sqlcipher run with no key then creates an
             // ordinary file holding one table, and a non-zero exit stops the test.
             QFile::remove(QDir(f).filePath(Db));
             ASSERT_EQ(QProcess::execute(QStringLiteral("sqlcipher"),
                                         {QDir(f).filePath(Db), QStringLiteral("CREATE TABLE FICHA_VENDA (FVE_ID INTEGER);")}),
                       0);
         },
         QStringLiteral("é um banco SQLite comum, sem criptografia")},
        {"zero-length file", [](const QString &f) { QFile(QDir(f).filePath(Db)).resize(0); },
         QStringLiteral("está vazio (0 bytes)")},
        {"truncated file",
         [](const QString &f) {
             withSales(f);
             QFile db(QDir(f).filePath(Db));
             // Half the size plus 100 is not a multiple of the page size; a 409600-byte file
             // becomes 204900 bytes, which leaves a partial page.
             ASSERT_TRUE(db.resize(db.size() / 2 + 100));
         },
         QStringLiteral("bytes, que não formam páginas inteiras de 1024 bytes")},
        {"file truncated at a page boundary",
         [](const QString &f) {
             withSales(f);
             QFile db(QDir(f).filePath(Db));
             // Rounding half the size down to a multiple of 1024 gives whole pages, fewer than the
             // header records: 409600 bytes become 204800.
             ASSERT_TRUE(db.resize(db.size() / 2 / 1024 * 1024));
         },
         QStringLiteral("páginas, mas o seu cabeçalho indica")},
        {"flipped byte in a data page",
         [](const QString &f) {
             withSales(f);
             // Damages the table's own root page, so reading the whole table reaches the flipped
             // byte.
             flipByteOfRootPage(f, "FICHA_VENDA");
         },
         QStringLiteral("a tabela FICHA_VENDA não pode ser lida por inteiro")},
        {"flipped byte in an index page",
         [](const QString &f) {
             withSales(f);
             // Same damage on the root page of the index on FVE_DTHR instead of the table.
             flipByteOfRootPage(f, "IX_FVE_DTHR");
         },
         QStringLiteral("danificado num índice")},
        {"stale write-ahead log of another store",
         [](const QString &f) {
             // A log left by a store that crashed, beside a store installed afresh.
             const QString other = f + QStringLiteral("-antiga");
             DemoTicketFolder(other, QString());
             QByteArray log;
             {
                 ScopedAppDir scope(other);
                 // The connection stays open while the -wal is read just below, so the insert is
                 // still in the log when it is copied.
                 SqlConnection db(std::make_unique<SqliteBackend>(QDir(other).filePath(Db), TicketDatabaseKey()));
                 db.execute(QStringLiteral("INSERT INTO CATEGORIA (CAT_ID, CAT_DESCRICAO) VALUES (9, 'Shows')"));
                 QFile wal(QDir(other).filePath(Db + QStringLiteral("-wal")));
                 ASSERT_TRUE(wal.open(QIODevice::ReadOnly));
                 log = wal.readAll();
             }
             // An empty log would leave nothing stale beside the store and the case would prove
             // nothing.
             ASSERT_FALSE(log.isEmpty());
             QFile wal(QDir(f).filePath(Db + QStringLiteral("-wal")));
             ASSERT_TRUE(wal.open(QIODevice::WriteOnly));
             wal.write(log);
         },
         QStringLiteral("o registro de gravação QuilTicket.db-wal ao lado dele é de outro banco")},
    };
    QStringList startMessages;
    QStringList checkMessages;
    int index = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // ++index names the folders caixa1 through caixa9, one fresh folder per case.
        const QString folder = terminal.file(QStringLiteral("caixa%1").arg(++index));
        DemoTicketFolder(folder, QString());
        {
            // make runs with the app dir set to the case's folder, so any app-level calls inside
            // it act on that folder.
            ScopedAppDir scope(folder);
            c.make(folder);
        }
        // What the case wrote by hand is the site's store as much as the terminal's own.
        for (const QFileInfo &info : QDir(folder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot))
            QFile::setPermissions(info.filePath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // Baseline taken after the damage and the permission change; both the start and the check
        // must leave the folder byte for byte equal to it.
        const auto before = snapshot(folder);

        QString atStart;
        {
            ScopedAppDir scope(folder);
            try {
                // Opening must throw ETicketDatabaseException; if it returns, the case is marked
                // failed with "opened" and atStart stays empty.
                TicketConnection();
                ADD_FAILURE() << "opened";
            } catch (const ETicketDatabaseException &e) {
                atStart = e.message();
            }
            // Runs whether or not the open threw, so no connection is left for the check that
            // follows.
            CloseTicketConnection();
        }
        EXPECT_TRUE(atStart.contains(c.reason)) << atStart.toStdString();
        EXPECT_EQ(snapshot(folder), before) << "at start";
        startMessages << atStart;

        const std::vector<FolderCheckLine> lines = CheckTicketFolder(folder);
        const auto line = std::find_if(lines.begin(), lines.end(), [](const auto &l) { return l.subject == DatabaseLine; });
        // ASSERT_NE returns from the whole test body, so a missing database line also skips the
        // remaining cases.
        ASSERT_NE(line, lines.end());
        EXPECT_FALSE(line->ok) << line->text().toStdString();
        EXPECT_TRUE(line->detail.contains(c.reason)) << line->detail.toStdString();
        EXPECT_EQ(snapshot(folder), before) << "in check";
        checkMessages << line->detail;
    }
    // Each fault asks the site for something else, so no two share their words.
    EXPECT_EQ(QSet<QString>(startMessages.begin(), startMessages.end()).size(), startMessages.size());
    EXPECT_EQ(QSet<QString>(checkMessages.begin(), checkMessages.end()).size(), checkMessages.size());
    // Every refusal said something, and in the operator's language.
    for (const QString &m : startMessages)
        EXPECT_TRUE(m.contains(QStringLiteral("banco de dados")) || m.contains(QStringLiteral("arquivo"))) << m.toStdString();
}

} // namespace
} // namespace quil
