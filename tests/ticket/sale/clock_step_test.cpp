// Runs under libfaketime (tests/ticket/sale/CMakeLists.txt): the test steps the process's
// clock by rewriting the file FAKETIME_TIMESTAMP_FILE names.
#include "support/log_recorder.h"
#include "support/ticket_store.h"
#include "ticket/sale/ficha_tmp.h"
#include "ticket/sale/venda_ctr.h"
#include "ticket/store/equipamento.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace quil {
namespace {

class ClockStepTest : public test::TicketStoreTest {
protected:
    ClockStepTest()
    {
        terminal.write(QStringLiteral("QuilTicket.properties"), "Ticket.Printer=QuilPDF\r\nTicket.Conexao=Server\r\n");
        addEvento(3, QStringLiteral("Festa do Peão"));
        addFicha(10, 3, 1, QStringLiteral("Cerveja"), QStringLiteral("7.50"));
        addEquipamento(1);
    }
    ~ClockStepTest() override { stepClock("+0"); }

    // The process's clock from now on: an offset from the real one ("-3600": an hour back).
    static void stepClock(const char *offset)
    {
        const QString path = QString::fromLocal8Bit(qgetenv("FAKETIME_TIMESTAMP_FILE"));
        ASSERT_FALSE(path.isEmpty()) << "run through ctest, under libfaketime";
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray(offset) + "\n");
    }

    QString text(const QString &sql) { return db().asText(sql); }
};

// A clock that steps back while the register is open (a time correction, a wrong BIOS
// clock) would date the sale before its register's opening, where no back end files it. The
// sale, its barcodes, the withdrawal and the closing take the opening time; the step is
// logged once.
TEST_F(ClockStepTest, MovementsAfterTheClockSteppedBackAreDatedAtTheRegistersOpening)
{
    stepClock("+0");
    TTicketEquipamentoBC &equipamento = TicketEquipamento::Instance();
    equipamento.OpenCash(3);
    equipamento.AddCredito(Currency::fromUnits(100), QStringLiteral("Abertura"));
    const QString abertura = text(QStringLiteral("SELECT EQC_DTHR_ABERTURA FROM EQUIPAMENTO_CAIXA"));

    stepClock("-3600");
    ASSERT_LT(QDateTime::currentDateTime(), SqlValue(abertura).toDateTime().addSecs(-3000));
    test::LogRecorder log;
    TTicketVendaCTR venda;
    for (int sale = 0; sale < 2; ++sale) {
        venda.LoadEventoFichas(3);
        venda.InicializarFichas();
        venda.FichaTmp().setCurrentRow(0);
        venda.AdicionarQtde();
        venda.AdicionarQtde();
        venda.Finalizar();
    }
    TicketEquipamento::CurrentFilterOpenCash();
    TicketEquipamento::CurrentCashRetirada(Currency::fromUnits(30));
    equipamento.CloseCash();

    EXPECT_EQ(text(QStringLiteral("SELECT GROUP_CONCAT(DISTINCT FVE_DTHR) FROM FICHA_VENDA")), abertura);
    EXPECT_EQ(count(QStringLiteral("FICHA_VENDA")), 4);
    const QString seconds = QString::number(FveEanSeconds(SqlValue(abertura).toDateTime()));
    EXPECT_EQ(count(QStringLiteral("FICHA_VENDA"), QStringLiteral("FVE_EAN LIKE ?"), {QStringLiteral("%") + seconds}), 4);
    EXPECT_EQ(text(QStringLiteral("SELECT ECI_DATAHORA FROM EQUIPAMENTO_CAIXA_ITEM WHERE ECI_DESCRICAO = 'Retirada'")),
              abertura);
    EXPECT_EQ(text(QStringLiteral("SELECT EQC_DTHR_FECHAMENTO FROM EQUIPAMENTO_CAIXA")), abertura);
    EXPECT_EQ(log.lines().filter(QStringLiteral("antes da abertura do caixa")).size(), 1)
        << log.lines().join(u'\n').toStdString();

    // Once the clock is right again, movements carry their own time.
    stepClock("+0");
    equipamento.OpenCash(3);
    venda.LoadEventoFichas(3);
    venda.InicializarFichas();
    venda.FichaTmp().setCurrentRow(0);
    venda.AdicionarQtde();
    venda.Finalizar();
    EXPECT_GT(text(QStringLiteral("SELECT MAX(FVE_DTHR) FROM FICHA_VENDA")), abertura);
}

} // namespace
} // namespace quil
