/*
 * Tests PropertiesFile, which reads a key=value settings file into lines, looks values up by key,
 * changes them with setValue and writes them with save. Each test writes raw bytes into a
 * temporary terminal folder through the fixture, loads them, and checks the values, the detected
 * encoding or the bytes written back. The cases pin down the line rules (comments, continuations,
 * case-insensitive keys), how an encoding is detected and kept, and how writes replace, append and
 * delete. They also check that a failed or refused load or save leaves the file on disk as it was,
 * and that saved files are for their owner only.
 */
#include "shell/properties_file.h"

#include "base/exception.h"
#include "support/file_modes.h"
#include "support/file_size_limit.h"
#include "support/temp_terminal.h"

#include <QDir>
#include <QStringEncoder>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <optional>

using quil::PropertiesFile;
using Encoding = quil::PropertiesFile::Encoding;

namespace {

// Every test uses the one file name Test.properties, so each loadBytes call overwrites what the
// previous one wrote; the loops below rely on that.
class PropertiesFileTest : public ::testing::Test {
protected:
    // Writes first and then loads with PropertiesFile::load, so a load error comes out of this
    // call as an exception.
    PropertiesFile loadBytes(const QByteArray &bytes)
    {
        terminal.write(QStringLiteral("Test.properties"), bytes);
        return PropertiesFile::load(path());
    }
    QString path() const { return terminal.file(QStringLiteral("Test.properties")); }
    // Reads the same file that path() names, so a test can compare the raw bytes on disk after a
    // save.
    QByteArray saved() const { return terminal.read(QStringLiteral("Test.properties")); }

    quil::test::TempTerminal terminal;
};

} // namespace

TEST_F(PropertiesFileTest, ReadsEntriesByTheLineRules)
{
    // Lines end at CRLF, LF or a lone CR, so "Multi=first" ends at its CR and this input has 13
    // physical lines, as lines() checks at the end.
    const PropertiesFile file = loadBytes(
        "Ticket.Printer=EPSON\r\n"
        "ticket.printer=second match\r\n"
        "// Ticket.Comentario=x\r\n"
        "Nome Com Branco =v=w\n"
        "Multi=first\r"
        "  &second & more\r\n"
        "&third\r\n"
        "  // stop\r\n"
        "&orphan\r\n"
        "NoEquals\r\n"
        "Empty=\r\n"
        "After=&x\r\n"
        "  // Another=&y");

    // Keys match without regard to letter case and the first matching line wins, so the lower-case
    // second line is never read.
    EXPECT_EQ(file.value(QStringLiteral("TICKET.PRINTER")), QStringLiteral("EPSON"));
    // The key is everything before the first '=', trailing blank included, and the value is
    // everything after it, so "v=w" keeps its own '='.
    EXPECT_EQ(file.value(QStringLiteral("Nome Com Branco ")), QStringLiteral("v=w"));
    EXPECT_FALSE(file.contains(QStringLiteral("Nome Com Branco")));
    // A line starting with '&' after leading blanks continues the value above it: the blanks and
    // that one '&' go, and the pieces are joined with CRLF, so "second & more" keeps its inner
    // '&'.
    EXPECT_EQ(file.value(QStringLiteral("multi")), QStringLiteral("first\r\nsecond & more\r\nthird"));
    // A key with nothing after '=' is present with an empty value, which is also what an absent
    // key returns; only contains() tells the two apart.
    EXPECT_TRUE(file.contains(QStringLiteral("Empty")));
    EXPECT_EQ(file.value(QStringLiteral("Empty")), QString());
    // '&' marks a continuation only at the start of a line, so in "After=&x" it is part of the
    // value.
    EXPECT_EQ(file.value(QStringLiteral("After")), QStringLiteral("&x"));
    // A comment line, indented or not, gives no entry and ends a continuation, so "&orphan" after
    // "  // stop" is not added to Multi; a line with no '=' gives no entry either.
    for (const char *absent : {"NoEquals", "// Ticket.Comentario", "Ticket.Comentario", "  // Another", "Missing"}) {
        EXPECT_FALSE(file.contains(QString::fromUtf8(absent))) << absent;
        EXPECT_EQ(file.value(QString::fromUtf8(absent)), QString()) << absent;
    }
    // lines() keeps every physical line, comments and continuation lines included.
    EXPECT_EQ(file.lines().size(), 13);
}

TEST_F(PropertiesFileTest, KeepsTheEncodingItWasReadIn)
{
    struct Case {
        const char *label;
        QByteArray bytes;
        Encoding encoding;
    };
    // The same text, with accented letters and the euro sign, has to survive a round trip through
    // every encoding below.
    const QString text = QStringLiteral("Ticket.AppName=Açaí €\r\n");
    // With a byte-order mark the mark decides the encoding; without one, bytes that are valid
    // UTF-8 load as Utf8 and any other bytes as Windows1252.
    const Case cases[] = {
        {"utf-8", text.toUtf8(), Encoding::Utf8},
        {"utf-8 bom", "\xEF\xBB\xBF" + text.toUtf8(), Encoding::Utf8Bom},
        {"utf-16le", QByteArray("\xFF\xFE") + QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2),
         Encoding::Utf16LE},
        {"utf-16be", QStringEncoder(QStringConverter::Utf16BE, QStringConverter::Flag::WriteBom)(text),
         Encoding::Utf16BE},
        {"windows-1252", QByteArray("Ticket.AppName=A\xE7\x61\xED \x80\r\n"), Encoding::Windows1252},
    };
    for (const Case &c : cases) {
        PropertiesFile file = loadBytes(c.bytes);
        EXPECT_EQ(file.encoding(), c.encoding) << c.label;
        EXPECT_EQ(file.value(QStringLiteral("Ticket.AppName")), QStringLiteral("Açaí €")) << c.label;

        // A save with no change writes the loaded bytes back exactly, mark and line ends included.
        file.save();
        EXPECT_EQ(saved(), c.bytes) << c.label << ": an unchanged file is written back byte for byte";

        // "São Paulo" can be written in every one of these encodings, so after the change the file
        // is reloaded in the same encoding.
        file.setValue(QStringLiteral("Ticket.StatusBar"), QStringLiteral("São Paulo"));
        file.save();
        const PropertiesFile again = PropertiesFile::load(path());
        EXPECT_EQ(again.encoding(), c.encoding) << c.label;
        EXPECT_EQ(again.value(QStringLiteral("Ticket.StatusBar")), QStringLiteral("São Paulo")) << c.label;
    }
}

TEST_F(PropertiesFileTest, AnsiFileTakesUtf8RatherThanLosingCharacters)
{
    // The accented byte makes this file invalid as UTF-8, so it loads as Windows1252.
    PropertiesFile file = loadBytes("Server.Database=C:\\Dados\\F\xE9rias.fdb\r\n");
    ASSERT_EQ(file.encoding(), Encoding::Windows1252);
    // These characters have no Windows-1252 form; the save writes UTF-8 instead, and the older
    // value still reads back unchanged.
    file.setValue(QStringLiteral("Server.Host"), QStringLiteral("東京"));
    file.save();

    const PropertiesFile again = PropertiesFile::load(path());
    EXPECT_EQ(again.value(QStringLiteral("Server.Database")), QStringLiteral("C:\\Dados\\Férias.fdb"));
    EXPECT_EQ(again.value(QStringLiteral("Server.Host")), QStringLiteral("東京"));
}

TEST_F(PropertiesFileTest, WritesReplaceAppendAndDelete)
{
    PropertiesFile file = loadBytes(
        "A=1\n"
        "server.database=old\n"
        "&old continuation\n"
        "Server.Database=second\n"
        "Gone=x\n"
        "&x2\n"
        "// end\n");
    // Replaces the first line that matches regardless of case, writing the key as given here, and
    // drops that line's '&' continuation; the later duplicate "Server.Database=second" stays.
    file.setValue(QStringLiteral("Server.Database"), QStringLiteral("novo"));
    // An empty value deletes the entry together with its continuation lines.
    file.setValue(QStringLiteral("Gone"), QString());
    // A new key goes at the end, after the comment, and a value holding CRLF is written as one '&'
    // line for each extra piece.
    file.setValue(QStringLiteral("Multi"), QStringLiteral("one\r\ntwo"));
    // Deleting a key that is not in the file changes nothing.
    file.setValue(QStringLiteral("Missing"), QString());
    file.save();

    // A changed file is written with CRLF after every line, although the input used bare LF.
    EXPECT_EQ(saved(), QByteArray("A=1\r\n"
                                  "Server.Database=novo\r\n"
                                  "Server.Database=second\r\n"
                                  "// end\r\n"
                                  "Multi=one\r\n"
                                  "&two\r\n"));
    EXPECT_EQ(PropertiesFile::load(path()).value(QStringLiteral("multi")), QStringLiteral("one\r\ntwo"));
}

TEST_F(PropertiesFileTest, NewFileIsWrittenAsUtf8)
{
    // Constructing from a path creates nothing on disk; the first save writes the file as UTF-8
    // with no mark and CRLF line ends.
    PropertiesFile file(path());
    EXPECT_FALSE(PropertiesFile::exists(path()));
    file.setValue(QStringLiteral("log4d.appender.ROOT.fileName"), QStringLiteral("/tmp/Relatórios/Logs.txt"));
    file.save();
    EXPECT_EQ(saved(), QStringLiteral("log4d.appender.ROOT.fileName=/tmp/Relatórios/Logs.txt\r\n").toUtf8());
}

TEST_F(PropertiesFileTest, MissingOrUnwritableFileIsAnError)
{
    const QString missing = terminal.file(QStringLiteral("QuilWeb.properties"));
    try {
        // load throws quil::Exception naming the path, while loadIfExists reports the same case as
        // an empty optional.
        PropertiesFile::load(missing);
        FAIL() << "a missing file loaded";
    } catch (const quil::Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("File %1 not found!").arg(missing));
    }
    EXPECT_FALSE(PropertiesFile::loadIfExists(missing).has_value());

    loadBytes("A=1\r\n");
    EXPECT_EQ(PropertiesFile::loadIfExists(path())->value(QStringLiteral("a")), QStringLiteral("1"));

    // Saving into a folder that does not exist throws instead of creating the folder.
    const PropertiesFile nowhere(terminal.file(QStringLiteral("no/such/folder/X.properties")));
    EXPECT_THROW(nowhere.save(), quil::Exception);
}

// A save the disk does not take whole (nothing written, or cut short) throws, and the old
// file stays byte for byte, with no partial file beside it.
TEST_F(PropertiesFileTest, FailedSaveKeepsTheOldFile)
{
    const QByteArray old = "Ticket.Printer=EPSON\r\nTicket.DatabaseKey=Chave-do-site\r\n";
    // A limit of 0 bytes fails the first write and a limit of 20 bytes cuts it short; both are far
    // below what the 300-character value needs.
    for (const rlim_t room : {rlim_t(0), rlim_t(20)}) {
        PropertiesFile file = loadBytes(old);
        file.setValue(QStringLiteral("Ticket.AppName"), QString(300, QLatin1Char('x')));
        {
            // The limit lasts only for this block, so the checks after it can read the file again.
            quil::test::FileSizeLimit full(room);
            EXPECT_THROW(file.save(), quil::Exception) << room;
        }
        EXPECT_EQ(saved(), old) << room;
        // The folder holds only the original file, so nothing written during the failed save is
        // left beside it.
        EXPECT_EQ(QDir(terminal.dir()).entryList(QDir::Files), QStringList{QStringLiteral("Test.properties")}) << room;
    }
}

// A line removed by the program never makes the rest of the file read in another encoding,
// and a byte-order mark stays also when no line is left.
TEST_F(PropertiesFileTest, RemovingALineKeepsTheOtherValuesAndTheMark)
{
    struct Case {
        const char *label;
        QByteArray bytes;
        const char *removed;
        std::vector<std::pair<const char *, QString>> kept;
        QByteArray savedBytes; // checked when not empty
    };
    // In the first case A holds the only byte that is not UTF-8, so without A the bytes would pass
    // as UTF-8; the file still reads as Windows-1252, and B comes back as two characters. In the
    // second case, once A goes, the file would begin with FE FF; those bytes stay part of B's key
    // as Windows-1252 characters and are not taken as a mark.
    const Case cases[] = {
        {"windows-1252 that becomes valid UTF-8", "A=F\xE9rias\r\nB=\xC3\xA9\r\n", "A",
         {{"B", QStringLiteral("Ã©")}}, {}},
        {"windows-1252 that begins with FE FF", "A=\xE9\r\n\xFE\xFF" "B=1\r\nC=2\r\n", "A",
         {{"\xC3\xBE\xC3\xBF" "B", QStringLiteral("1")}, {"C", QStringLiteral("2")}}, {}},
        {"only a UTF-8 mark", "\xEF\xBB\xBF", nullptr, {}, "\xEF\xBB\xBF"},
        {"UTF-8 mark, last line removed", "\xEF\xBB\xBF" "A=1\r\n", "A", {}, "\xEF\xBB\xBF"},
        {"UTF-16LE mark, last line removed", QByteArray("\xFF\xFE" "A\0=\0" "1\0\r\0\n\0", 12), "A", {}, "\xFF\xFE"},
    };
    for (const Case &c : cases) {
        PropertiesFile file = loadBytes(c.bytes);
        // A null name saves the file unchanged, which checks that a file holding only a mark
        // survives a load and a save.
        if (c.removed)
            file.setValue(QString::fromUtf8(c.removed), QString());
        file.save();
        const PropertiesFile again = PropertiesFile::load(path());
        for (const auto &[name, value] : c.kept)
            EXPECT_EQ(again.value(QString::fromUtf8(name)), value) << c.label << ": " << name;
        // lines() counts only the lines that are left, so a bare mark, or a file whose last line
        // is gone, gives zero lines; a final CRLF adds no empty line.
        EXPECT_EQ(again.lines().size(), qsizetype(c.kept.size())) << c.label;
        if (!c.savedBytes.isEmpty()) {
            EXPECT_EQ(saved(), c.savedBytes) << c.label;
        }
    }
}

// Settings hold keys and passwords: under the usual umask every save, the safe one included,
// leaves the file to its owner, and never opens up one the owner had closed.
TEST_F(PropertiesFileTest, SavedFilesAreForTheirOwnerOnly)
{
    // UsualUmask sets a typical umask for the length of the test, so the modes checked below come
    // from save and not from whatever umask the test runner has.
    const quil::test::UsualUmask umask;
    const struct {
        const char *label;
        std::optional<mode_t> before;
        int after;
    } cases[] = {
        {"a new file", std::nullopt, 0600},
        {"a file others could read", 0644, 0600},
        {"a file everyone could change", 0666, 0600},
        {"a file for its owner", 0600, 0600},
    };
    for (const auto &c : cases) {
        // Each case starts with no file, so the new-file case really creates one.
        QFile::remove(path());
        if (c.before) {
            terminal.write(QStringLiteral("Test.properties"), "Web.ServiceKey=Chave-do-servico\r\n");
            ASSERT_EQ(::chmod(QFile::encodeName(path()).constData(), *c.before), 0);
        }
        // The new file is only constructed and never loaded, because load throws on a missing
        // file.
        PropertiesFile file = c.before ? PropertiesFile::load(path()) : PropertiesFile(path());
        file.setValue(QStringLiteral("Web.Host"), QStringLiteral("10.0.0.5"));
        file.save();
        // Every case ends at 0600 whatever the mode was before: save narrows a wider mode and
        // keeps one that is already owner-only.
        EXPECT_EQ(quil::test::modeOf(path()), c.after) << c.label;
        // A second save, with nothing to change, keeps it so.
        PropertiesFile::load(path()).save();
        EXPECT_EQ(quil::test::modeOf(path()), c.after) << c.label;
    }
}

// The terminal never changes a value: a file whose bytes are no text in the encoding its
// byte-order mark names would read as replacement characters and be saved as those, so it
// is refused, with what to do, and left byte for byte.
TEST_F(PropertiesFileTest, AFileWithBytesThatAreNoTextInItsMarkedEncodingIsRefused)
{
    const struct {
        const char *label;
        QByteArray bytes;
        const char *encoding;
    } cases[] = {
        {"UTF-32LE, a code point past U+10FFFF",
         QByteArray("\xFF\xFE\0\0" "A\0\0\0=\0\0\0" "\0\0\x11\0" "\r\0\0\0\n\0\0\0", 24), "UTF-32"},
        {"UTF-32BE, a code point past U+10FFFF",
         QByteArray("\0\0\xFE\xFF" "\0\0\0A\0\0\0=" "\0\x20\0\0" "\0\0\0\r\0\0\0\n", 24), "UTF-32"},
        {"UTF-8 mark, a byte that is no UTF-8", "\xEF\xBB\xBF" "A=\xFF\r\n", "UTF-8"},
    };
    for (const auto &c : cases) {
        // Written directly rather than through loadBytes, because the load is expected to throw.
        terminal.write(QStringLiteral("Test.properties"), c.bytes);
        try {
            PropertiesFile::load(path());
            ADD_FAILURE() << c.label << ": loaded";
        } catch (const quil::Exception &e) {
            // The message names the path and the encoding the mark stands for; HasSubstr leaves
            // room for the advice that follows it.
            EXPECT_THAT(e.message().toStdString(),
                        ::testing::HasSubstr(QStringLiteral("O arquivo %1 não pode ser lido: ele começa com a marca de %2")
                                                 .arg(path(), QLatin1String(c.encoding))
                                                 .toStdString()))
                << c.label;
        }
        // A refused load writes nothing, so the file still holds exactly the bytes written before
        // it.
        EXPECT_EQ(saved(), c.bytes) << c.label;
    }
    // A lone UTF-16 surrogate goes back as it came.
    const QByteArray surrogate("\xFF\xFE" "A\0=\0" "\x00\xD8" "1\0\r\0\n\0", 14);
    // The unpaired surrogate is kept as it was loaded and saved back unchanged, not replaced.
    loadBytes(surrogate).save();
    EXPECT_EQ(saved(), surrogate);
    // Its own replacement character is text like any other.
    const QByteArray replacement("\xFF\xFE\0\0" "A\0\0\0=\0\0\0" "\xFD\xFF\0\0", 16);
    PropertiesFile file = loadBytes(replacement);
    EXPECT_EQ(file.value(QStringLiteral("A")), QString(QChar(0xFFFD)));
    file.save();
    // The value is the replacement character itself, and the save adds a CRLF line end, in the
    // same four-byte encoding, after the line that had none.
    EXPECT_EQ(saved(), replacement + QByteArray("\r\0\0\0\n\0\0\0", 8));
}
