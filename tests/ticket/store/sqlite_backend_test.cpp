/*
 * Checks that two storage errors raised while writing through a SqlConnection over a newly created
 * SqliteBackend reach the caller as EQuilDBEngineException with a translated message naming the
 * file, while the recorded log still holds the engine's own text. Each case gets its own temporary
 * terminal folder and database file. It creates a one-column blob table, starts recording the log,
 * and then runs the case's lambda, which must throw.
 */
#include "ticket/store/sqlite_backend.h"

#include "base/sql_connection.h"
#include "support/file_size_limit.h"
#include "support/log_recorder.h"
#include "support/temp_terminal.h"

#include <functional>
#include <gtest/gtest.h>

namespace quil {
namespace {

const QString Key = QStringLiteral("ChaveDeTeste-01");

// The engine errors an operator or technician can meet reach them in Portuguese, saying
// what to do; the log keeps the engine's own words. (A wrong key, a damaged, read-only or
// missing file: the store's open tests.)
TEST(SqliteBackend, EngineErrorsASiteCanMeetAreTranslated)
{
    struct Case {
        const char *name;
        std::function<void(SqlConnection &)> fault;
        QString message;
        const char *engineText;
    };
    const auto insertLarge = [](SqlConnection &db) {
        db.execute(QStringLiteral("INSERT INTO T VALUES (zeroblob(200000))"));
    };
    const Case cases[] = {
        {"disk full",
         [&](SqlConnection &db) {
             const qint64 pages = db.asInteger(QStringLiteral("PRAGMA page_count"));
             // Caps the database at two pages more than it now uses, so a 200,000-byte blob cannot
             // fit and the insert fails with the full-database error. For example, with 2 pages in
             // use the cap becomes 4.
             db.asInteger(QStringLiteral("PRAGMA max_page_count = %1").arg(pages + 2));
             insertLarge(db);
         },
         QStringLiteral("O disco do banco de dados dados.db está cheio: a gravação não foi feita. Libere espaço no "
                        "disco e tente de novo."),
         "database or disk is full"},
        {"write error",
         [&](SqlConnection &db) {
             // While this object is in scope the process may grow no file, so the same blob insert
             // fails as a disk I/O error instead of a full database.
             test::FileSizeLimit noRoom(0);
             insertLarge(db);
         },
         QStringLiteral("Erro de leitura ou gravação no disco do banco de dados dados.db."), "disk I/O error"},
    };
    for (const Case &c : cases) {
        test::TempTerminal terminal;
        SqlConnection db(std::make_unique<SqliteBackend>(terminal.file(QStringLiteral("dados.db")), Key,
                                                         SqliteBackend::Mode::Create));
        db.execute(QStringLiteral("CREATE TABLE T (B BLOB)"));
        test::LogRecorder log;
        try {
            c.fault(db);
            // Reached only if the lambda threw nothing; the case is reported by name and the loop
            // goes on to the next case.
            ADD_FAILURE() << c.name << ": no error";
        } catch (const EQuilDBEngineException &e) {
            EXPECT_TRUE(e.message().startsWith(c.message)) << c.name << ": " << e.message().toStdString();
        }
        EXPECT_TRUE(log.lines().join(u'\n').contains(QLatin1String(c.engineText))) << c.name;
    }
}

} // namespace
} // namespace quil
