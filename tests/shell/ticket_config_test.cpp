/*
 * Tests TicketConfig(), the run-wide ticket settings read from QuilTicket.properties in the
 * terminal folder. The first call reads the file once, appends every default line that is missing,
 * in the order of Defaults, and keeps the result for later calls. ResetTicketConfig drops that
 * kept result; the fixture calls it before and after each test so that no test sees another's
 * settings. The cases check the appended defaults, that a complete file is left untouched, that a
 * failed write is reported while the run goes on, how switches and margins are parsed, and that a
 * missing file fails every call until it appears.
 */
#include "shell/ticket_config.h"

#include "base/exception.h"
#include "support/file_size_limit.h"
#include "support/log_recorder.h"
#include "support/recording_appender.h"
#include "support/temp_terminal.h"

#include <gtest/gtest.h>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>

using quil::TicketConfig;

namespace {

// The default lines, each ending in CRLF, in the order they are appended; a file that has none of
// these keys gets this whole string added.
const QByteArray Defaults = "Ticket.Comprovante=Sim\r\n"
                            "Ticket.Conexao=Server\r\n"
                            "Ticket.ImpressaoDesabilitada=Nao\r\n"
                            "Ticket.FechamentoImpressaoJatoTinta=Nao\r\n"
                            "Ticket.MargemTopo=1\r\n"
                            "Ticket.MargemBase=1\r\n"
                            "Ticket.MargemEsquerda=5\r\n"
                            "Ticket.MargemDireita=6\r\n";

class TicketConfigTest : public ::testing::Test {
protected:
    TicketConfigTest() { quil::ResetTicketConfig(); }
    ~TicketConfigTest() override { quil::ResetTicketConfig(); }

    void write(const QByteArray &bytes) { terminal.write(QStringLiteral("QuilTicket.properties"), bytes); }
    QByteArray content() const { return terminal.read(QStringLiteral("QuilTicket.properties")); }

    quil::test::TempTerminal terminal;
};

} // namespace

TEST_F(TicketConfigTest, DefaultsAreAppendedInOrder)
{
    // The only line has no line end, so a CRLF is added to it before the defaults follow.
    write("Ticket.Printer=EPSON TM-T20");
    const auto &config = TicketConfig();
    EXPECT_EQ(content(), "Ticket.Printer=EPSON TM-T20\r\n" + Defaults);
    EXPECT_EQ(config.Printer(), QStringLiteral("EPSON TM-T20"));
    EXPECT_EQ(config.Comprovante(), QStringLiteral("Sim"));
    // Conexao=Server gives a server connection, and the two "Nao" defaults leave both switches
    // off.
    EXPECT_TRUE(config.IsServerConnection());
    EXPECT_FALSE(config.IsDisabledPrinting());
    EXPECT_FALSE(config.IsFechamentoImpressaoJatoTinta());
    EXPECT_EQ(config.MargemTopo(), 1);
    EXPECT_EQ(config.MargemBase(), 1);
    EXPECT_EQ(config.MargemEsquerda(), 5);
    EXPECT_EQ(config.MargemDireita(), 6);
}

TEST_F(TicketConfigTest, CompleteFileIsNotRewritten)
{
    const QByteArray full = "Ticket.ApiKey=0123456789abcdef0123456789abcdef\r\n" + Defaults;
    write(full);
    const QString path = terminal.file(QStringLiteral("QuilTicket.properties"));
    // The modification time is set two days back, so any rewrite of the file would show up as a
    // newer time.
    const QDateTime written = QDateTime::currentDateTime().addDays(-2);
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite) && file.setFileTime(written, QFileDevice::FileModificationTime));
    }
    // Neither the explicit default check nor the first read writes to a file that already holds
    // every default key.
    quil::EnsureTicketDefaults();
    TicketConfig();
    EXPECT_EQ(content(), full);
    EXPECT_EQ(QFileInfo(path).lastModified(), written) << "the file was written again";
}

// On a full disk the file stays as it was; the run goes on with the values it read and
// the defaults, and says so.
TEST_F(TicketConfigTest, FailedSaveAtStartIsShownAndTheRunGoesOn)
{
    const QByteArray original = "Ticket.Printer=EPSON TM-T20\r\nTicket.DatabaseKey=ChaveDoSite-1\r\n";
    write(original);
    // RecordingAppender collects the messages that would be shown to the user, and LogRecorder
    // collects the log lines.
    quil::test::RecordingAppender messages;
    quil::test::LogRecorder log;
    {
        // A size limit of 0 makes appending the defaults fail while reading the file still works.
        quil::test::FileSizeLimit full(0);
        const auto &config = TicketConfig();
        EXPECT_EQ(config.Printer(), QStringLiteral("EPSON TM-T20"));
        // MargemDireita is not in the file; its value comes from the defaults held in memory, even
        // though they were never written.
        EXPECT_EQ(config.MargemDireita(), 6);
        EXPECT_TRUE(config.IsServerConnection());
    }
    EXPECT_EQ(content(), original);
    // Exactly one error message is shown, and the same text also goes to the log.
    ASSERT_EQ(messages.messages().size(), 1);
    EXPECT_EQ(messages.messages().at(0).Severity, quil::svError);
    EXPECT_TRUE(messages.messages().at(0).Text.startsWith(QStringLiteral("Não foi possível gravar o arquivo ")))
        << messages.messages().at(0).Text.toStdString();
    EXPECT_TRUE(log.lines().join(u'\n').contains(messages.messages().at(0).Text));
}

TEST_F(TicketConfigTest, DefaultWriterSeesTextNotEntries)
{
    // The writer's substring test counts a comment and ignores a key in another letter case;
    // the reader skips the comment and takes the first matching line.
    write("// Ticket.Conexao=WEB desligado\r\n"
          "ticket.impressaodesabilitada= sim \r\n");
    const auto &config = TicketConfig();
    const QString text = QString::fromUtf8(content());
    EXPECT_EQ(text.count(QStringLiteral("Ticket.Conexao=")), 1) << "no default after the comment";
    EXPECT_TRUE(text.endsWith(QStringLiteral("Ticket.ImpressaoDesabilitada=Nao\r\nTicket.FechamentoImpressaoJatoTinta=Nao\r\n"
                                             "Ticket.MargemTopo=1\r\nTicket.MargemBase=1\r\nTicket.MargemEsquerda=5\r\n"
                                             "Ticket.MargemDireita=6\r\n")));
    // The comment line is skipped, so Conexao is empty, and an empty Conexao counts as a server
    // connection.
    EXPECT_EQ(config.Conexao(), QString());
    EXPECT_TRUE(config.IsServerConnection());
    // The value " sim " is trimmed and compared without regard to case, and the "Nao" default
    // appended later is never read because the first line wins.
    EXPECT_TRUE(config.IsDisabledPrinting()) << "the first, lower-case line wins";
}

TEST_F(TicketConfigTest, SwitchesAndMarginsAsRead)
{
    struct Case {
        QByteArray lines;
        bool web, receipt, disabled, inkjet;
        int left;
    };
    // Conexao is trimmed and compared to WEB without regard to case, and any other value, empty
    // included, is a server connection. Comprovante comes back as written, so " Sim" with its
    // leading blank is not "SIM". MargemEsquerda reads "abc" as 0 and " 12 " as 12, and the second
    // case, which lacks the key, gets the default 5.
    const Case cases[] = {
        {"Ticket.Conexao= web \r\nTicket.Comprovante= Sim\r\nTicket.MargemEsquerda=abc\r\n", true, false, false, false, 0},
        {"ticket.conexao=WEB\r\nTicket.Comprovante=sim\r\nTicket.FechamentoImpressaoJatoTinta=Sim\r\n", true, true, false,
         true, 5},
        {"Ticket.Conexao=Servidor\r\nTicket.ImpressaoDesabilitada=SIM\r\nTicket.MargemEsquerda= 12 \r\n", false, true,
         true, false, 12},
        {"Ticket.Conexao=\r\nTicket.MargemEsquerda=-3\r\n", false, true, false, false, -3},
    };
    for (const Case &c : cases) {
        // TicketConfig() reads the file only once per reset, so each case has to reset before
        // writing its own lines.
        quil::ResetTicketConfig();
        write(c.lines);
        const auto &config = TicketConfig();
        EXPECT_EQ(config.IsWebConnection(), c.web) << c.lines.constData();
        EXPECT_EQ(config.IsServerConnection(), !c.web) << c.lines.constData();
        EXPECT_EQ(config.Comprovante().toUpper() == QStringLiteral("SIM"), c.receipt) << c.lines.constData();
        EXPECT_EQ(config.IsDisabledPrinting(), c.disabled) << c.lines.constData();
        EXPECT_EQ(config.IsFechamentoImpressaoJatoTinta(), c.inkjet) << c.lines.constData();
        EXPECT_EQ(config.MargemEsquerda(), c.left) << c.lines.constData();
    }
}

TEST_F(TicketConfigTest, ReadOnceForTheRun)
{
    write("Ticket.AppName=Primeiro\r\n");
    const auto *first = &TicketConfig();
    write("Ticket.AppName=Segundo\r\n");
    // The second write is never read: the same object, still holding the first value, comes back
    // until a reset.
    EXPECT_EQ(&TicketConfig(), first);
    EXPECT_EQ(TicketConfig().AppName(), QStringLiteral("Primeiro"));
}

TEST_F(TicketConfigTest, MissingFileFailsEveryFirstUse)
{
    const QString path = terminal.file(QStringLiteral("QuilTicket.properties"));
    // Both attempts throw, so a failed first read is not kept, and the file written afterwards is
    // read by the next call.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            TicketConfig();
            FAIL() << "settings read without a file";
        } catch (const quil::Exception &e) {
            EXPECT_EQ(e.message(), QStringLiteral("File %1 not found!").arg(path));
        }
    }
    write("Ticket.AppName=Feira\r\n");
    EXPECT_EQ(TicketConfig().AppName(), QStringLiteral("Feira"));
}
