// Disk faults under the terminal store: every write and every sync of a sale, a cash
// opening and a closing fails in turn, once and from then on. Each time the operator gets
// a Portuguese error, no ticket is printed for a sale the store did not keep, and the store
// reopens sound with the operation either whole or absent. The same for a settings file the
// program saves, and a log the disk no longer takes.
#include "reliability/faulty_vfs.h"

#include "shell/logging.h"
#include "shell/properties_file.h"
#include "shell/ticket_config.h"
#include "support/file_size_limit.h"
#include "support/ticket_store.h"
#include "ticket/reports/relatorio_ctr.h"
#include "ticket/sale/venda_ctr.h"
#include "ticket/store/equipamento.h"
#include "ticket/store/evento.h"
#include "ticket/store/ticket_database.h"

#include <QDir>
#include <QSet>
#include <functional>
#include <iostream>
#include <gtest/gtest.h>

namespace quil {
namespace {

using test::FaultyVfs;

class IoFaultTest : public test::TicketStoreTest {
protected:
    IoFaultTest()
    {
        ResetTicketConfig();
        terminal.write(QStringLiteral("QuilTicket.properties"), "Ticket.Printer=QuilPDF\r\nTicket.Conexao=Server\r\n");
        addFestaDoPeao(2);
        addEquipamento(1);
        reopen();
    }
    ~IoFaultTest() override { ResetTicketConfig(); }

    // A new start of the terminal on the same folder.
    void reopen()
    {
        CloseTicketConnection();
        TicketEventoSelect(3);
    }

    qint64 openRegisters()
    {
        return count(QStringLiteral("EQUIPAMENTO_CAIXA"), QStringLiteral("EQC_DTHR_FECHAMENTO IS NULL"));
    }

    void ensureOpen()
    {
        if (openRegisters() == 0)
            abrir();
    }
    void ensureClosed()
    {
        if (openRegisters() != 0)
            TicketEquipamento::CurrentCloseCash();
    }

    // As the sale screen opens a register: with its float, in one transaction.
    static void abrir()
    {
        TTicketEquipamentoDAO &dao = TicketEquipamento::Instance().Persistence();
        try {
            Transaction tx(dao.Connection());
            TicketEquipamento::CurrentOpenCash();
            TicketEquipamento::CurrentCashAbertura(Currency::fromUnits(50));
            tx.commit();
        } catch (...) {
            dao.Equipamento.open();
            if (dao.Caixa.isActive())
                dao.Caixa.open();
            throw;
        }
    }

    static void fechar()
    {
        TTicketRelatorioCTR ctr;
        RelatorioPrintOutput nowhere;
        nowhere.print = [](const QString &, const report::Document &) {};
        nowhere.preview = [](const report::Document &) {};
        ctr.setPrintOutput(nowhere);
        ctr.CloseAndPrintCash();
    }

    // As the sale screen finishes a sale: the tickets print only once it is recorded.
    void vender()
    {
        TTicketVendaCTR ctr;
        TicketPrintOutput out;
        out.tickets = [this](const QString &, std::span<const Impressao> tickets, const QMarginsF &,
                             const std::function<void(const Impressao &)> &onPrinted) {
            for (const Impressao &t : tickets) {
                printed << t.FVE_ID;
                onPrinted(t);
            }
            return 1;
        };
        out.receipt = [](const QString &, std::span<const ComprovanteRow>, const QMarginsF &) {};
        ctr.setPrintOutput(out);
        ctr.LoadEventoFichas(3);
        ctr.InicializarFichas();
        TFichaTmp &t = ctr.FichaTmp();
        for (int r = 0; r < t.rowCount(); ++r) {
            t.setCurrentRow(r);
            for (int i = 0; i <= r; ++i)
                ctr.AdicionarQtde();
        }
        t.setQtdeFilter(true);
        ctr.Finalizar();
        ctr.Imprimir(t.TOTAL_GERAL(), t.TOTAL_GERAL(), Currency());
    }

    // What must hold after any interrupted operation, on a freshly opened store.
    void expectSound(const std::string &where, qint64 vendasBefore)
    {
        EXPECT_EQ(db().asText(QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok")) << where;
        const qint64 vendas = count(QStringLiteral("FICHA_VENDA"));
        EXPECT_TRUE(vendas == vendasBefore || vendas == vendasBefore + 3) << where << ": " << vendas - vendasBefore
                                                                          << " of 3 units kept";
        const qint64 open = openRegisters();
        const QString situacao = db().asText(QStringLiteral("SELECT EQP_CAIXA_SITUACAO FROM EQUIPAMENTO"));
        EXPECT_LE(open, 1) << where;
        EXPECT_EQ(situacao == QStringLiteral("Aberto"), open == 1) << where << ": " << situacao.toStdString();
        EXPECT_EQ(count(QStringLiteral("EQUIPAMENTO_CAIXA"),
                        QStringLiteral("(SELECT COUNT(*) FROM EQUIPAMENTO_CAIXA_ITEM WHERE ECI_EQC_ID = EQC_ID"
                                       " AND ECI_DESCRICAO = 'Abertura') <> 1")),
                  0)
            << where << ": a register without exactly one opening float";
        // Every ticket that came out of the printer is a sale the store kept.
        QSet<qint64> kept;
        RowIterator it = db().asIterator(QStringLiteral("SELECT FVE_ID FROM FICHA_VENDA"));
        while (it.hasNext())
            kept << it.field(0).asLargeInt();
        EXPECT_TRUE(kept.contains(printed)) << where << ": a ticket printed for a sale that was not kept";
    }

    QSet<qint64> printed;
};

TEST_F(IoFaultTest, EveryFailedWriteOrSyncOfASaleAnOpeningOrAClosingIsReportedAndLeavesTheStoreSound)
{
    struct Operation {
        const char *name;
        std::function<void()> prepare, run;
    };
    const Operation operations[] = {
        {"venda", [this] { ensureOpen(); }, [this] { vender(); }},
        {"abertura", [this] { ensureClosed(); }, [] { abrir(); }},
        // A register with a sale, so that its closing report has something to print.
        {"fechamento", [this] { ensureOpen(); vender(); }, [] { fechar(); }},
    };
    FaultyVfs vfs;
    reopen(); // through the faulty layer
    int injected = 0, runs = 0;
    for (const Operation &op : operations) {
        for (const FaultyVfs::Op kind : {FaultyVfs::Op::Write, FaultyVfs::Op::Sync}) {
            const char *kindName = kind == FaultyVfs::Op::Write ? "write" : "sync";
            // How many there are when nothing fails.
            op.prepare();
            vfs.arm(kind, 0, false);
            ASSERT_NO_THROW(op.run()) << op.name << " " << kindName << ", nothing failing";
            const int total = vfs.seen();
            vfs.disarm();
            reopen();
            ASSERT_GT(total, 0) << op.name << " " << kindName;
            std::cout << op.name << ": " << total << " " << kindName << "s" << std::endl;

            for (const bool persistent : {false, true})
                for (int k = 1; k <= total; ++k) {
                    const std::string where = std::string(op.name) + ", " + kindName + " " + std::to_string(k) + "/"
                        + std::to_string(total) + (persistent ? " and after" : " once");
                    op.prepare();
                    const qint64 vendasBefore = count(QStringLiteral("FICHA_VENDA"));
                    vfs.arm(kind, k, persistent);
                    QString error;
                    try {
                        op.run();
                    } catch (const std::exception &e) {
                        error = messageOf(e);
                    }
                    const int failed = vfs.failed();
                    injected += failed;
                    ++runs;
                    vfs.disarm();
                    EXPECT_GT(failed, 0) << where << ": the fault was not reached";
                    EXPECT_FALSE(error.isEmpty()) << where << ": the operation reported success";
                    EXPECT_TRUE(error.contains(QStringLiteral("disco"))) << where << ": " << error.toStdString();
                    reopen();
                    expectSound(where, vendasBefore);
                }
        }
    }
    std::cout << "faults injected: " << injected << " in " << runs << " interrupted operations" << std::endl;
}

// A save cut short at every byte, once and then again: the old file stays as it was, with
// nothing beside it, and the error says so; the next save the disk takes writes the new one.
TEST_F(IoFaultTest, ASettingsSaveTheDiskCutsShortAtAnyByteKeepsTheOldFile)
{
    const QString name = QStringLiteral("QuilTicket.properties");
    const QByteArray old = terminal.read(name);
    PropertiesFile file = PropertiesFile::load(terminal.file(name));
    file.setValue(QStringLiteral("Ticket.AppName"), QStringLiteral("Bilheteria Norte"));
    file.setValue(QStringLiteral("Ticket.MargemTopo"), QStringLiteral("4"));
    file.save();
    const QByteArray saved = terminal.read(name);
    terminal.write(name, old);
    ASSERT_GT(saved.size(), old.size());
    for (const bool persistent : {false, true})
        for (qsizetype k = 0; k < saved.size(); ++k) {
            const std::string where = std::to_string(k) + (persistent ? " and after" : " once");
            {
                test::FileSizeLimit full{rlim_t(k)};
                for (int attempt = 0; attempt < (persistent ? 2 : 1); ++attempt) {
                    try {
                        file.save();
                        ADD_FAILURE() << where << ": saved on a full disk";
                    } catch (const Exception &e) {
                        EXPECT_TRUE(e.message().contains(QStringLiteral("o arquivo anterior foi mantido")))
                            << where << ": " << e.message().toStdString();
                    }
                }
            }
            ASSERT_EQ(terminal.read(name), old) << where;
            ASSERT_EQ(QDir(terminal.dir()).entryList({QStringLiteral("QuilTicket.properties*")}, QDir::Files),
                      QStringList{name})
                << where;
        }
    file.save();
    EXPECT_EQ(terminal.read(name), saved);
}

// A log the disk no longer takes costs no sale and no ticket, and does not stop the terminal.
TEST_F(IoFaultTest, ALogThatCannotBeWrittenLosesNoSale)
{
    struct Case {
        const char *name;
        std::function<void()> make;
    };
    const auto logTo = [this](const QString &file) {
        terminal.write(QStringLiteral("Logs.properties"),
                       (QStringLiteral("log4d.rootLogger=ALL,ROOT\r\nlog4d.appender.ROOT=TLogFileAppender\r\n"
                                       "log4d.appender.ROOT.fileName=%1\r\n"
                                       "log4d.appender.ROOT.layout=TLogPatternLayout\r\n"
                                       "log4d.appender.ROOT.layout.pattern=%%d [%%p] %%c - %%m%%n\r\n")
                            .arg(file))
                           .toUtf8());
    };
    const Case cases[] = {
        // The kernel's device that answers every write "no space left".
        {"every write refused as on a full disk", [&] { logTo(QStringLiteral("/dev/full")); }},
        {"a file where the log folder should be",
         [&] {
             terminal.write(QStringLiteral("Logs"), "not a folder");
             logTo(terminal.file(QStringLiteral("Logs/Logs.txt")));
         }},
    };
    ensureOpen();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        ConfigureLogging();
        for (int sale = 0; sale < 3; ++sale) {
            const qint64 before = count(QStringLiteral("FICHA_VENDA"));
            printed.clear();
            ASSERT_NO_THROW(vender());
            EXPECT_EQ(count(QStringLiteral("FICHA_VENDA")), before + 3);
            EXPECT_EQ(printed.size(), 3);
        }
        // An error on the way is logged, and still reaches the operator.
        TicketEquipamento::CurrentCloseCash();
        EXPECT_THROW(vender(), std::exception);
        abrir();
        reopen();
        expectSound(c.name, count(QStringLiteral("FICHA_VENDA")));
    }
    QFile::remove(terminal.file(QStringLiteral("Logs.properties")));
    ConfigureLogging();
}

} // namespace
} // namespace quil
