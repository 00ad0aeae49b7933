/*
 * Pins the shell's helper functions with table-driven cases: version comparison, text splitting,
 * Brazilian date formats, the empty date value, the reprint password, Base64 decoding, reading a
 * version marker from a program file and a TCP reachability probe. The conversion helpers are
 * expected to throw EConvertError on bad input rather than return a default.
 */
#include "shell/helpful.h"

#include "support/temp_terminal.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocale>
#include <QTcpServer>
#include <gtest/gtest.h>

using namespace quil;

TEST(Helpful, CompareVersionComparesPartsAsFractions)
{
    struct Case { const char *a, *b; int result; };
    const Case cases[] = {
        {"1.2.0.0", "1.10.0.0", 1}, {"1.5", "1.5.0.0", 0}, {"", "1", 2}, {"1", "", 1}, {"", "", 0},
        {"2.0.0.0", "10.0.0.0", 1}, {"1.0.0.12345", "1.0.0.2", 1}, {"1.0.0.1", "1.0.0.2", 2},
        {"1.0.0.0.9", "1.0.0.0", 0}, {"1..2", "1.0.2", 0}, {"3.4.5.6", "3.4.5.6", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CompareVersion(QString::fromUtf8(c.a), QString::fromUtf8(c.b)), c.result) << c.a << " vs " << c.b;
    // A part that is not a number throws rather than counting as 0.
    EXPECT_THROW(CompareVersion(QStringLiteral("1.a"), QStringLiteral("1.0")), EConvertError);
}

TEST(Helpful, SplitTextKeepsInnerEmptyLines)
{
    // Inner empty pieces stay and a trailing one is dropped, while a null text gives no pieces.
    // The separator matches in either case, and CR-LF splits too, as the last case shows.
    EXPECT_EQ(SplitText(QStringLiteral("1..2"), QStringLiteral(".")), (QStringList{"1", "", "2"}));
    EXPECT_EQ(SplitText(QStringLiteral("1.2."), QStringLiteral(".")), (QStringList{"1", "2"}));
    EXPECT_EQ(SplitText(QString(), QStringLiteral(".")), QStringList());
    EXPECT_EQ(SplitText(QStringLiteral("aXbxc\r\nd"), QStringLiteral("x")), (QStringList{"a", "b", "c", "d"}));
}

TEST(Helpful, BrazilianDateFormatsIgnoreTheLocale)
{
    const QDateTime when(QDate(2019, 3, 7), QTime(9, 5, 3));
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::Dutch, QLocale::Netherlands)); // dates written 7-3-2019
    const QString text = FormatDateTimeBR(when);
    // Restored before the check, so a failed expectation cannot leave the Dutch default to later
    // tests.
    QLocale::setDefault(previous);
    EXPECT_EQ(text, QStringLiteral("07/03/2019 09:05:03"));

    EXPECT_EQ(StrToDateTimeBR(text), when);
    EXPECT_EQ(StrToDateBR(QStringLiteral("07/03/2019")), QDate(2019, 3, 7));
    // On reading, day and month may lack the leading zero. The year must have four digits, the
    // date must exist, and no extra text, not even a trailing space, is accepted.
    EXPECT_EQ(StrToDateBR(QStringLiteral("7/3/2019")), QDate(2019, 3, 7));
    EXPECT_EQ(StrToTimeBR(QStringLiteral("23:59:59")), QTime(23, 59, 59));
    for (const char *bad : {"2019-03-07", "31/02/2019", "07/03/19", "", "07/03/2019 "})
        EXPECT_THROW(StrToDateBR(QString::fromUtf8(bad)), EConvertError) << bad;
    EXPECT_THROW(StrToTimeBR(QStringLiteral("24:00:00")), EConvertError);
    EXPECT_THROW(StrToDateTimeBR(QStringLiteral("07/03/2019")), EConvertError);
}

TEST(Helpful, NullDateIsTheEditorsEmptyValue)
{
    // -699999 and 0 are not empty, so the check is an exact match on -700000, not a range.
    EXPECT_TRUE(IsNullDate(-700000.0));
    EXPECT_FALSE(IsNullDate(0.0));
    EXPECT_FALSE(IsNullDate(-699999.0));
    EXPECT_TRUE(IsNullDate(NullDate()));
    EXPECT_EQ(NullDate().date(), QDate(-18, 6, 18));
    // A null QDateTime also counts as empty, while one second past NullDate() does not.
    EXPECT_TRUE(IsNullDate(QDateTime()));
    EXPECT_FALSE(IsNullDate(QDateTime(QDate(1899, 12, 30), QTime(0, 0))));
    EXPECT_FALSE(IsNullDate(NullDate().addSecs(1)));
}

TEST(Helpful, ReprintPasswordIsTheProductOfToday)
{
    const QDate day(2019, 3, 7); // 7 x 3 x 2019
    // The answer must equal the decimal text of the product exactly, so a leading zero, spaces or
    // an empty string are refused.
    EXPECT_TRUE(CheckSenhaLiberacao(QStringLiteral("42399"), day));
    for (const char *wrong : {"042399", " 42399", "42399 ", "", "42398"})
        EXPECT_FALSE(CheckSenhaLiberacao(QString::fromUtf8(wrong), day)) << wrong;
    // 31 x 12 x 2000 = 744000, a six-digit answer.
    EXPECT_TRUE(CheckSenhaLiberacao(QStringLiteral("744000"), QDate(2000, 12, 31)));
    const QDate today = QDate::currentDate();
    // Without a date argument the helper uses today's date.
    EXPECT_TRUE(CheckSenhaLiberacao(QString::number(today.day() * today.month() * today.year())));
}

TEST(Helpful, Base64ToStreamDecodesOrFails)
{
    EXPECT_EQ(Base64ToStream(QStringLiteral("SGVsbG8sIG11bmRvIQ==")), QByteArray("Hello, mundo!"));
    // Line breaks inside the text are skipped; a character outside the Base64 alphabet, ASCII or
    // not, throws.
    EXPECT_EQ(Base64ToStream(QStringLiteral("SGVsbG8s\r\nIG11bmRvIQ==")), QByteArray("Hello, mundo!"));
    EXPECT_EQ(Base64ToStream(QString()), QByteArray());
    EXPECT_THROW(Base64ToStream(QStringLiteral("SGVs*G8=")), EConvertError);
    EXPECT_THROW(Base64ToStream(QStringLiteral("SGVsbG8ç")), EConvertError);
}

TEST(Helpful, FileVersionComesFromTheMarker)
{
    // This test program links the version marker of the build.
    const QString self = QCoreApplication::applicationFilePath();
    // value_or gives all zeros when no version is read, which the checks against the build's
    // numbers then reject.
    const FileVersion own = GetFileVersion(self).value_or(FileVersion{});
    EXPECT_EQ(own.major, QUIL_VERSION_MAJOR);
    EXPECT_EQ(own.minor, QUIL_VERSION_MINOR);
    EXPECT_EQ(own.release, QUIL_VERSION_PATCH);
    EXPECT_EQ(own.build, QUIL_VERSION_TWEAK);
    EXPECT_EQ(VersionText(self), QStringLiteral("Versão: %1.%2.%3.%4")
                                     .arg(QUIL_VERSION_MAJOR).arg(QUIL_VERSION_MINOR)
                                     .arg(QUIL_VERSION_PATCH).arg(QUIL_VERSION_TWEAK));

    // Built in pieces so that this program does not carry these markers itself.
    const QByteArray prefix = QByteArray("@(#)QuilTicket") + " version ";
    test::TempTerminal terminal;
    struct Case { const char *label; QByteArray bytes; QString text; };
    // The version is the text after the marker up to a NUL. A marker without four parts is passed
    // over for a later one. A part above 65535, no marker or an empty file all give 0.0.0.0.
    const Case cases[] = {
        {"no marker", QByteArray(4096, 'x'), QStringLiteral("0.0.0.0")},
        {"marker", QByteArray(100, '\0') + prefix + "2.3.40.65535" + '\0' + "tail", QStringLiteral("2.3.40.65535")},
        {"broken marker before a good one", prefix + "2.3" + '\0' + prefix + "7.0.0.1" + '\0', QStringLiteral("7.0.0.1")},
        {"number too large", prefix + "1.0.0.65536" + '\0', QStringLiteral("0.0.0.0")},
        {"all zero", prefix + "0.0.0.0" + '\0', QStringLiteral("0.0.0.0")},
        {"empty file", QByteArray(), QStringLiteral("0.0.0.0")},
    };
    for (const Case &c : cases) {
        terminal.write(QStringLiteral("program"), c.bytes);
        EXPECT_EQ(FileVersionString(terminal.file(QStringLiteral("program"))), c.text) << c.label;
        EXPECT_EQ(VersionText(terminal.file(QStringLiteral("program"))), QStringLiteral("Versão: ") + c.text) << c.label;
    }
    // A missing file gives no version, yet VersionText still writes zeros for it.
    EXPECT_FALSE(GetFileVersion(terminal.file(QStringLiteral("missing"))).has_value());
    EXPECT_EQ(VersionText(terminal.file(QStringLiteral("missing"))), QStringLiteral("Versão: 0.0.0.0"));
}

TEST(Helpful, HostReachabilityIsAConnectionAttempt)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    const quint16 open = server.serverPort();
    EXPECT_TRUE(IsHostReachable(QStringLiteral("127.0.0.1"), open, 1500));

    server.close(); // nothing listens there any more
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(IsHostReachable(QStringLiteral("127.0.0.1"), open, 1500));
    EXPECT_FALSE(IsHostReachable(QStringLiteral("not a host name"), 443, 1500));
    // Two full 1500 ms waits would reach 3000 ms, so at least one failure must come back before
    // its timeout runs out.
    EXPECT_LT(clock.elapsed(), 3000);
}
