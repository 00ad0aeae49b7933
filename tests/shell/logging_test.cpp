/*
 * Tests the shell's logging setup. ConfigureLogging reads Logs.properties from the terminal folder
 * and writes default settings there first when the file is missing; the tests read the resulting
 * log files back from a TempTerminal. TTicketFakeBC goes through callLogged, so entry, exit and
 * exception lines can be checked. The fixture resets the logging hierarchy after each test, so no
 * appender one test configured remains for the next. LogSettingsProblem is checked on its own
 * against settings the library cannot use.
 */
#include "shell/logging.h"

#include "base/call_log.h"
#include "shell/properties_file.h"
#include "support/file_size_limit.h"
#include "support/temp_terminal.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <log4cplus/hierarchy.h>
#include <log4cplus/logger.h>

using namespace quil;

namespace {

QUIL_EXCEPTION(EFakeException, Exception);

class TTicketFakeBC : public CallLogged {
public:
    QString className() const override { return QStringLiteral("TTicketFakeBC"); }
    void Falhar(const QString &evento, Currency valor)
    {
        // callLogged logs the entry with both parameters and runs the lambda. On the throw it logs
        // an error line and lets the exception through to the caller.
        callLogged(*this, "Falhar", {param("pEvento", evento), param("pValor", valor)},
                   [] { throw EFakeException(QStringLiteral("Falha de teste")); });
    }
    int Contar()
    {
        // With no parameters the entry line ends at "Params: ", and the exit line carries the 42
        // the lambda returns.
        return callLogged(*this, "Contar", {}, [] { return 42; });
    }
};

class LoggingTest : public ::testing::Test {
protected:
    // Drops the configuration the test made; this body runs before the terminal member is
    // destroyed.
    ~LoggingTest() override { log4cplus::Logger::getDefaultHierarchy().resetConfiguration(); }

    QStringList logLines(const QString &name = QStringLiteral("Logs/Logs.txt")) const
    {
        // Empty lines are skipped, so a final newline adds no entry.
        return QString::fromUtf8(terminal.read(name)).split(u'\n', Qt::SkipEmptyParts);
    }

    test::TempTerminal terminal;
};

} // namespace

TEST_F(LoggingTest, MissingSettingsAreWrittenAndCallsLogged)
{
    ConfigureLogging();
    const QString logFile = terminal.file(QStringLiteral("Logs/Logs.txt"));
    // QString::arg fills only %1 with the log path; the layout's %d, %p, %c, %t, %m and %n carry
    // no digit and stay as written. Every line ends in CR-LF.
    EXPECT_EQ(QString::fromUtf8(terminal.read(QStringLiteral("Logs.properties"))),
              QStringLiteral("log4d.debug=TRUE\r\n"
                             "log4d.loggerFactory=TLogDefaultLoggerFactory\r\n"
                             "log4d.rootLogger=ALL,ROOT\r\n"
                             "log4d.appender.ROOT=TLogRollingFileAppender\r\n"
                             "log4d.appender.ROOT.append=TRUE\r\n"
                             "log4d.appender.ROOT.fileName=%1\r\n"
                             "log4d.appender.ROOT.errorHandler=TLogOnlyOnceErrorHandler\r\n"
                             "log4d.appender.ROOT.layout=TLogPatternLayout\r\n"
                             "log4d.appender.ROOT.layout.dateFormat=yyyy-mm-dd hh:MM:ss,zzz\r\n"
                             "log4d.appender.ROOT.layout.pattern=%d [%p] %c (%t) - %m%n\r\n"
                             "log4d.appender.ROOT.maxBackupIndex=9\r\n"
                             "log4d.appender.ROOT.maxFileSize=2MB\r\n")
                  .arg(logFile));
    EXPECT_TRUE(QDir::isAbsolutePath(logFile));

    TTicketFakeBC bc;
    try {
        bc.Falhar(QStringLiteral("FESTA"), Currency::fromUnits(20));
        FAIL() << "the exception was swallowed";
    } catch (const EFakeException &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Falha de teste"));
    }
    EXPECT_EQ(bc.Contar(), 42);

    // There are four lines: entry and exception for Falhar, then entry and exit for Contar. The
    // failed call logs no exit line, and its result shows as (empty).
    const QStringList lines = logLines();
    ASSERT_EQ(lines.size(), 4);
    // Each line starts with the date, the level in brackets, the name Log4D and a thread number,
    // then "Log | Message: ".
    const QString head = QStringLiteral(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2},\d{3} \[%1\] Log4D \(\d+\) - Log \| Message: )");
    // A Currency of 20 units is logged as 20 with the type Double.
    const QString params = QStringLiteral(R"(\[pEvento\(string\):FESTA \| pValor\(Double\):20\])");
    const QString expected[] = {
        head.arg(QStringLiteral("INFO")) + QStringLiteral("Entrou > Classe: TTicketFakeBC > Método: Falhar > Params: ") + params + u'$',
        head.arg(QStringLiteral("ERROR")) + QStringLiteral("Exceção > Classe: TTicketFakeBC > Método: Falhar > Params: ") + params
            + QStringLiteral(R"( > Result: \(empty\) > Exception: Falha de teste$)"),
        head.arg(QStringLiteral("INFO")) + QStringLiteral("Entrou > Classe: TTicketFakeBC > Método: Contar > Params: $"),
        head.arg(QStringLiteral("INFO")) + QStringLiteral("Saiu > Classe: TTicketFakeBC > Método: Contar > Params:  > Result: 42$"),
    };
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(QRegularExpression(expected[i]).match(lines.at(i)).hasMatch()) << lines.at(i).toStdString();

    // The date is today's local date-time, as the date format asks.
    EXPECT_TRUE(lines.at(0).startsWith(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"))));
}

TEST_F(LoggingTest, ExistingSettingsAreUsedUnchanged)
{
    // These settings use ERROR level, a plain file appender outside Logs, and their own date
    // format and pattern, all of which must be taken as written.
    const QByteArray settings = "log4d.rootLogger=ERROR,A1\r\n"
                                "log4d.appender.A1=TLogFileAppender\r\n"
                                "log4d.appender.A1.append=FALSE\r\n"
                                "log4d.appender.A1.fileName=" + terminal.file(QStringLiteral("outro/app.log")).toUtf8() + "\r\n"
                                "log4d.appender.A1.layout=TLogPatternLayout\r\n"
                                "log4d.appender.A1.layout.dateFormat=dd/mm/yyyy hh:nn 'h'\r\n"
                                "log4d.appender.A1.layout.pattern=%d|%p|%m%n\r\n";
    terminal.write(QStringLiteral("Logs.properties"), settings);
    QDir(terminal.dir()).mkdir(QStringLiteral("outro"));
    // A line already in the file checks that append=FALSE empties it.
    terminal.write(QStringLiteral("outro/app.log"), "old line\n");
    ConfigureLogging();
    Log::info(QStringLiteral("not written below the level"));
    // The message's own leading space is what follows "Message:" in the logged line.
    Log::error(QStringLiteral(" erro"));

    EXPECT_EQ(terminal.read(QStringLiteral("Logs.properties")), settings);
    EXPECT_FALSE(QDir(terminal.file(QStringLiteral("Logs"))).exists());
    const QStringList lines = logLines(QStringLiteral("outro/app.log"));
    ASSERT_EQ(lines.size(), 1) << "append=FALSE starts the file anew";
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^\d{2}/\d{2}/\d{4} \d{2}:\d{2} h\|ERROR\|Log \| Message: erro$)"))
                    .match(lines.at(0))
                    .hasMatch())
        << lines.at(0).toStdString();
}

TEST_F(LoggingTest, RollsToNineBackups)
{
    // 200 KB is the smallest size the logging library rolls at.
    ConfigureLogging();
    // The first call writes the defaults, which are then loaded, given a 200 KB limit and saved.
    // The second call applies the edited file.
    PropertiesFile settings = PropertiesFile::load(terminal.file(QStringLiteral("Logs.properties")));
    settings.setValue(QStringLiteral("log4d.appender.ROOT.maxFileSize"), QStringLiteral("200KB"));
    settings.save();
    ConfigureLogging();

    const QString filler(1000, u'x');
    // 2400 lines of about 1 KB make about 2.4 MB. That is more than the current file and nine
    // backups of 200 KB hold, so the oldest lines must be gone.
    const int messages = 2400; // about twelve files' worth
    for (int i = 0; i < messages; ++i)
        Log::info(QStringLiteral(" #%1# ").arg(i) + filler);

    // Oldest backup first: the numbers must run without a gap up to the newest message.
    QList<int> numbers;
    EXPECT_FALSE(QFile::exists(terminal.file(QStringLiteral("Logs/Logs.txt.10"))));
    // Walks from .9, the oldest, down to the current file, collecting each line's number in
    // writing order.
    for (int n = 9; n >= 0; --n) {
        const QString name = QStringLiteral("Logs/Logs.txt") + (n ? QStringLiteral(".%1").arg(n) : QString());
        ASSERT_TRUE(QFile::exists(terminal.file(name))) << name.toStdString();
        // A file may pass 200 KB by up to 1200 bytes, about one more line of 1000 characters plus
        // its header.
        EXPECT_LE(QFileInfo(terminal.file(name)).size(), 200 * 1024 + 1200) << name.toStdString();
        // Static, so the pattern is built once for all files.
        static const QRegularExpression number(QStringLiteral(" #(\\d+)# "));
        for (const QString &line : logLines(name))
            numbers << number.match(line).captured(1).toInt();
    }
    EXPECT_GT(numbers.first(), 0) << "the oldest generation was removed";
    EXPECT_EQ(numbers.last(), messages - 1);
    for (qsizetype i = 1; i < numbers.size(); ++i)
        ASSERT_EQ(numbers.at(i), numbers.at(i - 1) + 1);
}

TEST_F(LoggingTest, SizeLimitsInGigabytesDoNotRollEarly)
{
    ConfigureLogging();
    PropertiesFile settings = PropertiesFile::load(terminal.file(QStringLiteral("Logs.properties")));
    // Both limits are beyond what 32 bits of bytes can hold. If either were read as a small size,
    // these 300 KB would roll.
    for (const char *limit : {"4GB", "9999999999GB"}) {
        SCOPED_TRACE(limit);
        // Removing the folder gives each limit a fresh log file, so the first round's lines do not
        // count toward the second.
        QDir(terminal.file(QStringLiteral("Logs"))).removeRecursively();
        settings.setValue(QStringLiteral("log4d.appender.ROOT.maxFileSize"), QLatin1String(limit));
        settings.save();
        ConfigureLogging();
        const QString filler(1000, u'x');
        for (int i = 0; i < 300; ++i) // about 300 KB, past the library's smallest limit
            Log::info(filler);
        EXPECT_FALSE(QFile::exists(terminal.file(QStringLiteral("Logs/Logs.txt.1"))));
        EXPECT_GT(QFileInfo(terminal.file(QStringLiteral("Logs/Logs.txt"))).size(), 300 * 1000);
    }
}

TEST_F(LoggingTest, UnwritableLogDoesNotStopTheProgram)
{
    // A file where the log folder should be: neither the folder nor the settings can be made.
    terminal.write(QStringLiteral("Logs"), "not a folder");
    QDir(terminal.dir()).mkdir(QStringLiteral("Logs.properties")); // a folder where the file should be
    // Neither the setup nor a later error message may throw when nothing can be written.
    EXPECT_NO_THROW(ConfigureLogging());
    EXPECT_NO_THROW(Log::error(QStringLiteral(" nowhere to go")));
    // The file in the way is left untouched.
    EXPECT_EQ(terminal.read(QStringLiteral("Logs")), QByteArray("not a folder"));
}

// Settings the disk does not take are not left behind empty: the next start writes them.
TEST_F(LoggingTest, FullDiskLeavesNoEmptySettings)
{
    {
        // The limit lasts only for this block, so only the first ConfigureLogging meets a disk
        // that takes no bytes.
        test::FileSizeLimit full(0);
        ConfigureLogging();
    }
    EXPECT_FALSE(QFile::exists(terminal.file(QStringLiteral("Logs.properties"))));
    // Once writing works again, the defaults are written in full.
    ConfigureLogging();
    EXPECT_TRUE(terminal.read(QStringLiteral("Logs.properties")).contains("log4d.rootLogger=ALL,ROOT"));
}

TEST_F(LoggingTest, SettingsTheLibraryCannotUseAreNamed)
{
    struct Case {
        QByteArray lines;
        const char *problem; // empty: usable
    };
    const QByteArray appender = "log4d.appender.ROOT=TLogRollingFileAppender\r\nlog4d.appender.ROOT.fileName=Logs/x.txt\r\n";
    // The second usable case shows a lower-case level name and a space after the comma are
    // accepted. The junk case passes length 8 explicitly because its text starts with a NUL byte,
    // which would otherwise end it at once.
    const Case cases[] = {
        {"log4d.rootLogger=ALL,ROOT\r\n" + appender, ""},
        {"log4d.rootLogger=info, ROOT\r\n" + appender + "log4d.appender.ROOT.maxFileSize=512KB\r\n", ""},
        {QByteArray("\x00\x01\x02 lixo", 8), "log4d.rootLogger não informado"},
        {"log4d.rootLogger=TUDO,ROOT\r\n" + appender, "nível \"TUDO\" desconhecido"},
        {"log4d.rootLogger=ALL\r\n", "não tem appender"},
        {"log4d.rootLogger=ALL,ROOT\r\nlog4d.appender.ROOT=TLogConsole\r\n", "appender \"TLogConsole\" desconhecido"},
        {"log4d.rootLogger=ALL,ROOT\r\nlog4d.appender.ROOT=TLogFileAppender\r\n", "ROOT.fileName não informado"},
        {"log4d.rootLogger=ALL,ROOT\r\n" + appender + "log4d.appender.ROOT.maxFileSize=muito\r\n",
         "\"muito\" não é um tamanho"},
    };
    for (const Case &c : cases) {
        terminal.write(QStringLiteral("Logs.properties"), c.lines);
        const QString problem = LogSettingsProblem(PropertiesFile::load(terminal.file(QStringLiteral("Logs.properties"))));
        // An empty C string marks a usable file; otherwise the problem text need only contain the
        // expected phrase.
        if (*c.problem == 0) {
            EXPECT_EQ(problem, QString()) << c.lines.constData();
        } else {
            EXPECT_TRUE(problem.contains(QString::fromUtf8(c.problem))) << problem.toStdString();
        }
    }
}
