/*
 * Tests the register operations of the equipment store against a test database: opening with a
 * float, withdrawals, closing, refused writes and the register filters. Each test builds rows with
 * the fixture's helpers, then drives either TicketEquipamento's static Current calls or the
 * instance through bc() and dao(). It checks the outcome both in the tables, by SQL, and in the
 * DAO's record sets and fields. Refused writes are provoked by triggers that RAISE(ABORT); the
 * trigger is then dropped and the operation repeated, to show that nothing from the refused
 * attempt lingers.
 */
#include "support/ticket_store.h"
#include "ticket/store/equipamento.h"
#include "ticket/store/evento.h"
#include "ticket/store/ticket_database.h"

#include <functional>
#include <gmock/gmock.h>

namespace quil::test {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

// A terminal with its equipment row (id 1) and an open event (id 1) chosen; no equipment
// key in the settings, so nothing is downloaded.
class CaixaTest : public TicketStoreTest {
protected:
    CaixaTest()
    {
        addEvento(1);
        addEquipamento(1);
        // Chosen after both rows exist; the registers the Current calls open carry this event, as
        // the check on EQC_EVE_ID = 1 shows.
        TicketEventoSelect(1);
    }

    // Static, so the capture-less lambdas in the case tables below can reach the instance and its
    // DAO.
    static TTicketEquipamentoBC &bc() { return TicketEquipamento::Instance(); }
    static TTicketEquipamentoDAO &dao() { return bc().Persistence(); }

    // Reads the stored column rather than the DAO's field, so a test can tell the stored state
    // apart from the state the DAO still holds.
    QString situacao() { return db().asText(QStringLiteral("SELECT EQP_CAIXA_SITUACAO FROM EQUIPAMENTO WHERE EQP_ID = 1")); }

    // tipo 1 marks a credit and -1 a debit, as in the register's own items; the value is parsed
    // with '.' as its decimal separator, so "50.00" stores 50 units.
    void addItem(qint64 id, qint64 caixaId, int tipo, const QString &valor)
    {
        exec(QStringLiteral("INSERT INTO EQUIPAMENTO_CAIXA_ITEM (ECI_ID, ECI_EQC_ID, ECI_TIPO, ECI_DATAHORA, ECI_VALOR,"
                            " ECI_DESCRICAO) VALUES (?, ?, ?, ?, ?, ?)"),
             {id, caixaId, tipo, QDateTime::currentDateTime(), *Currency::parse(valor, QLatin1Char('.')),
              QStringLiteral("Item %1").arg(id)});
    }

    // Ids of the Caixa rows, the current one, and the ids of the CaixaItem rows.
    struct Shown {
        QList<qint64> caixas;
        qint64 current = 0;
        QList<qint64> itens;
    };
    // Reads the current id before any cursor moves. It walks the items before the registers,
    // because moving Caixa moves CaixaItem along with it, so the items listed belong to the
    // current register. Afterwards Caixa is left at its end.
    static Shown shown()
    {
        Shown s;
        RecordSet &caixa = dao().Caixa;
        s.current = dao().CaixaEQC_ID.asLargeInt();
        RecordSet &itens = dao().CaixaItem;
        for (itens.first(); !itens.eof(); itens.next())
            s.itens << dao().CaixaItemECI_ID.asLargeInt();
        for (caixa.first(); !caixa.eof(); caixa.next())
            s.caixas << dao().CaixaEQC_ID.asLargeInt();
        return s;
    }

    // A closing time a minute back, so a register added with it counts as closed.
    static QDateTime closed() { return QDateTime::currentDateTime().addSecs(-60); }
};

TEST_F(CaixaTest, OpeningWithAFloatRecordsOneOpenRegisterAndItsCreditItem)
{
    EXPECT_EQ(situacao(), QStringLiteral("Disponível"));
    TicketEquipamento::CurrentOpenCash();
    // The float becomes a credit item named 'Abertura' in the register just opened.
    TicketEquipamento::CurrentCashAbertura(Currency::fromUnits(100));

    const qint64 caixaId = TicketEquipamento::CurrentGetCashId();
    EXPECT_EQ(caixaId, 1);
    EXPECT_EQ(situacao(), QStringLiteral("Aberto"));
    EXPECT_EQ(count(QStringLiteral("EQUIPAMENTO_CAIXA"),
                    QStringLiteral("EQC_EQP_ID = 1 AND EQC_EVE_ID = 1 AND EQC_ONLINE = 0 AND EQC_DTHR_FECHAMENTO IS NULL"
                                   " AND EQC_DTHR_ABERTURA IS NOT NULL")),
              1);
    EXPECT_EQ(count(QStringLiteral("EQUIPAMENTO_CAIXA_ITEM"),
                    QStringLiteral("ECI_EQC_ID = ? AND ECI_TIPO = 1 AND ECI_DESCRICAO = 'Abertura'"
                                   " AND ECI_DATAHORA IS NOT NULL"),
                    {caixaId}),
              1);
    EXPECT_EQ(dao().FindValorAberturaCaixa(caixaId), Currency::fromUnits(100));
    EXPECT_EQ(dao().FindValorRetiradasCaixa(caixaId), Currency());
    // The open register, not yet delivered, already counts as offline.
    EXPECT_EQ(dao().CountCaixasOffline(), 1);
    EXPECT_EQ(dao().CaixaItem.recordCount(), 1);
}

TEST_F(CaixaTest, WithdrawalsAreDebitItemsOfTheOpenRegisterAndSumExactly)
{
    TicketEquipamento::CurrentOpenCash();
    TicketEquipamento::CurrentCashAbertura(Currency::fromCents(10010));
    // Selects the open register that the withdrawals below go into.
    TicketEquipamento::CurrentFilterOpenCash();
    TicketEquipamento::CurrentCashRetirada(Currency::fromCents(3010));
    TicketEquipamento::CurrentCashRetirada(Currency::fromCents(2020));
    // A direct debit counts as a withdrawal too: 3010 + 2020 + 100 cents gives 5130.
    bc().AddDebito(Currency::fromUnits(1), QStringLiteral("Retirada para troco do caixa"));

    const qint64 caixaId = TicketEquipamento::CurrentGetCashId();
    EXPECT_EQ(dao().FindValorRetiradasCaixa(caixaId), Currency::fromCents(5130));
    EXPECT_EQ(dao().FindValorAberturaCaixa(caixaId), Currency::fromCents(10010));
    EXPECT_EQ(count(QStringLiteral("EQUIPAMENTO_CAIXA_ITEM"), QStringLiteral("ECI_TIPO = -1 AND ECI_DESCRICAO = 'Retirada'")), 2);
    // The description is kept to its first 20 characters, trailing space included.
    EXPECT_EQ(count(QStringLiteral("EQUIPAMENTO_CAIXA_ITEM"), QStringLiteral("ECI_DESCRICAO = 'Retirada para troco '")), 1);
    // Abertura, the two withdrawals and the debit, in the order they were posted.
    EXPECT_EQ(shown().itens, (QList<qint64>{1, 2, 3, 4}));
}

// A register the store refused leaves the state as it was: no "Aberto" without a register
// whose sales would carry register 0.
TEST_F(CaixaTest, AFailedOpeningLeavesTheStateAsItWas)
{
    exec(QStringLiteral("CREATE TRIGGER RECUSA BEFORE INSERT ON EQUIPAMENTO_CAIXA BEGIN SELECT RAISE(ABORT, 'recusado'); END"));
    EXPECT_THROW(TicketEquipamento::CurrentOpenCash(), EQuilDBEngineException);
    EXPECT_EQ(situacao(), QStringLiteral("Disponível"));
    EXPECT_EQ(dao().EquipamentoEQP_CAIXA_SITUACAO.asString(), QStringLiteral("Disponível"));
    // The record set is back in Browse, not left half-edited.
    EXPECT_EQ(dao().Equipamento.state(), RecordSet::State::Browse);
    EXPECT_EQ(count(QStringLiteral("EQUIPAMENTO_CAIXA")), 0);

    exec(QStringLiteral("DROP TRIGGER RECUSA"));
    TicketEquipamento::CurrentOpenCash();
    EXPECT_EQ(situacao(), QStringLiteral("Aberto"));
    // The refused insert used up no id, so the first register stored is still 1.
    EXPECT_EQ(TicketEquipamento::CurrentGetCashId(), 1);
}

// A closing the store refused leaves the state and the registers as they were: no
// "Fechado" over a register still open.
TEST_F(CaixaTest, AFailedClosingLeavesTheStateAndTheRegisterOpen)
{
    TicketEquipamento::CurrentOpenCash();
    exec(QStringLiteral("CREATE TRIGGER RECUSA BEFORE UPDATE OF EQC_DTHR_FECHAMENTO ON EQUIPAMENTO_CAIXA"
                        " BEGIN SELECT RAISE(ABORT, 'recusado'); END"));
    EXPECT_THROW(TicketEquipamento::CurrentCloseCash(), EQuilDBEngineException);
    EXPECT_EQ(situacao(), QStringLiteral("Aberto"));
    EXPECT_EQ(dao().EquipamentoEQP_CAIXA_SITUACAO.asString(), QStringLiteral("Aberto"));
    EXPECT_EQ(dao().Equipamento.state(), RecordSet::State::Browse);
    EXPECT_EQ(TicketEquipamento::CurrentGetCashId(), 1);

    exec(QStringLiteral("DROP TRIGGER RECUSA"));
    TicketEquipamento::CurrentCloseCash();
    EXPECT_EQ(situacao(), QStringLiteral("Fechado"));
    // With no register open, the cash id is 0.
    EXPECT_EQ(TicketEquipamento::CurrentGetCashId(), 0);
}

// A withdrawal the store refused is not recorded later by the next one.
TEST_F(CaixaTest, AFailedWithdrawalIsNotStoredByTheNextOne)
{
    TicketEquipamento::CurrentOpenCash();
    TicketEquipamento::CurrentCashAbertura(Currency::fromUnits(100));
    TicketEquipamento::CurrentFilterOpenCash();
    // Only the value 30 is refused, so the withdrawal of 20 that follows goes through.
    exec(QStringLiteral("CREATE TRIGGER RECUSA BEFORE INSERT ON EQUIPAMENTO_CAIXA_ITEM WHEN NEW.ECI_VALOR = 30"
                        " BEGIN SELECT RAISE(ABORT, 'recusada'); END"));
    EXPECT_THROW(TicketEquipamento::CurrentCashRetirada(Currency::fromUnits(30)), EQuilDBEngineException);

    exec(QStringLiteral("DROP TRIGGER RECUSA"));
    TicketEquipamento::CurrentCashRetirada(Currency::fromUnits(20));
    // 20, not 50: the refused item was not kept and posted again with the next one.
    EXPECT_EQ(dao().FindValorRetiradasCaixa(TicketEquipamento::CurrentGetCashId()), Currency::fromUnits(20));
}

TEST_F(CaixaTest, AWithdrawalWithoutAnOpenRegisterIsRefusedAndStoresNothing)
{
    TicketEquipamento::CurrentFilterOpenCash();
    EXPECT_THROW(TicketEquipamento::CurrentCashRetirada(Currency::fromUnits(10)), EQuilDataException);
    EXPECT_EQ(count(QStringLiteral("EQUIPAMENTO_CAIXA_ITEM")), 0);
}

TEST_F(CaixaTest, ClosingClosesEveryOpenRegisterOfTheEquipmentWhateverItsEvent)
{
    addEvento(2);
    addEquipamento(2, QStringLiteral("outra"));
    // The arguments are id, equipment and event; register 5 belongs to equipment 2.
    addCaixa(5, 2, 1); // another equipment's register stays open
    bc().OpenCash(1);
    bc().OpenCash(2);
    // Opening for events 1 and 2 creates registers 6 and 7; the id is the last one opened.
    EXPECT_EQ(bc().GetCashId(), 7);

    TicketEquipamento::CurrentCloseCash();
    EXPECT_EQ(situacao(), QStringLiteral("Fechado"));
    EXPECT_EQ(bc().GetCashId(), 0);
    EXPECT_EQ(count(QStringLiteral("EQUIPAMENTO_CAIXA"), QStringLiteral("EQC_DTHR_FECHAMENTO IS NULL")), 1);
    EXPECT_EQ(db().asInteger(QStringLiteral("SELECT EQC_ID FROM EQUIPAMENTO_CAIXA WHERE EQC_DTHR_FECHAMENTO IS NULL")), 5);
    // Registers 5, 6 and 7 are all undelivered, whichever equipment they belong to.
    EXPECT_EQ(dao().CountCaixasOffline(), 3);

    // Closing again, with nothing open, still records the state.
    exec(QStringLiteral("UPDATE EQUIPAMENTO SET EQP_CAIXA_SITUACAO = 'Disponível'"));
    // Reloads the row so that the DAO no longer holds 'Fechado'.
    dao().FecthAll(dao().Equipamento);
    bc().CloseCash();
    EXPECT_EQ(situacao(), QStringLiteral("Fechado"));
}

TEST_F(CaixaTest, RegisterOperationsWithoutAnEquipmentRowAreRefused)
{
    exec(QStringLiteral("DELETE FROM EQUIPAMENTO"));
    // Frees the instance, so the next call loads it again from the emptied table.
    CloseTicketConnection(); // a new start: the instance reads the empty table
    const std::function<void()> operations[] = {
        [] { TicketEquipamento::CurrentOpenCash(); },
        [] { TicketEquipamento::CurrentCloseCash(); },
        [] { TicketEquipamento::CurrentGetCashId(); },
    };
    for (const auto &operation : operations)
        EXPECT_THAT(operation, ThrowsMessage<ETicketEquipamentoBCException>(StrEq("O Equipamento não foi localizado!")));
    // No refused operation created a register as a side effect.
    EXPECT_EQ(count(QStringLiteral("EQUIPAMENTO_CAIXA")), 0);
}

TEST_F(CaixaTest, RegisterFiltersRefuseIdZeroTestingTheEventFirst)
{
    const char *semEquipamento = "Nenhum Id do Equipamento foi informado para filtragem!";
    const char *semEvento = "Nenhum Id do Evento foi informado para filtragem!";
    const struct {
        std::function<void()> filter;
        const char *message;
    } cases[] = {
        {[] { dao().FilterCaixasAbertosByEquipamentoId(0); }, semEquipamento},
        {[] { dao().FilterCaixasOfflineByEventoId(0); }, semEvento},
        {[] { dao().FilterUltmCaixaByEventoIdAndEquipamentoId(0, 0); }, semEvento},
        {[] { dao().FilterUltmCaixaByEventoIdAndEquipamentoId(1, 0); }, semEquipamento},
    };
    // With both ids zero the event message comes back, so the event is tested first; (1, 0) passes
    // that check and fails on the equipment.
    for (const auto &c : cases)
        EXPECT_THAT(c.filter, ThrowsMessage<ETicketEquipamentoDAOExcpetion>(StrEq(c.message)));
}

TEST_F(CaixaTest, LastRegisterOfTheEventStandsOnTheHighestIdWithItsItems)
{
    addEvento(2);
    // Arguments are id, equipment, event and closing; 3 and 7 are closed, 4 is open, 8 and 9 must
    // stay out.
    addCaixa(3, 1, 1, closed());
    addCaixa(7, 1, 1, closed());
    addCaixa(4, 1, 1);
    addCaixa(8, 1, 2); // another event
    addCaixa(9, 2, 1); // another equipment
    addItem(1, 7, 1, QStringLiteral("50.00"));
    addItem(2, 4, 1, QStringLiteral("10.00"));
    addItem(3, 7, -1, QStringLiteral("5.00"));

    TicketEquipamento::CurrentFilterLastCash();
    Shown s = shown();
    // The highest id of equipment 1 and event 1, and that is 7 even though 4 is still open. The
    // set lists 3, 4 and 7 in id order and is left on its last row.
    EXPECT_EQ(s.current, 7);
    EXPECT_EQ(s.itens, (QList<qint64>{1, 3}));
    EXPECT_EQ(s.caixas, (QList<qint64>{3, 4, 7}));

    TicketEquipamento::CurrentFilterOpenCash();
    s = shown();
    // Open registers of equipment 1 of any event, so 4 and 8; the filter leaves the cursor on 8,
    // which has no items.
    EXPECT_EQ(s.current, 8);
    EXPECT_EQ(s.caixas, (QList<qint64>{4, 8}));
    EXPECT_TRUE(s.itens.isEmpty());

    // The items follow the register the record set moves to.
    dao().Caixa.first();
    EXPECT_EQ(dao().CaixaItem.recordCount(), 1);
    EXPECT_EQ(dao().CaixaItemECI_VALOR.asCurrency(), Currency::fromUnits(10));
}

TEST_F(CaixaTest, OfflineFiltersSelectByDeliveryClosingAndEventState)
{
    addEvento(2, QStringLiteral("Excluída"), 0, QStringLiteral("Aberto"), QStringLiteral("S"));
    addEvento(3, QStringLiteral("Encerrada"), 0, QStringLiteral("Encerrado"));
    addCaixa(10, 1, 1, closed());
    addCaixa(11, 1, 2, closed());
    addCaixa(12, 1, 3, closed());
    addCaixa(13, 1, 1);                 // open
    addCaixa(14, 1, 1, closed(), 1);    // delivered
    addCaixa(15, 1, 99, closed());      // its event row is missing
    addItem(1, 10, 1, QStringLiteral("20.00"));

    dao().FilterCaixasOffline();
    Shown s = shown();
    // 11, 12 and 15 have another event, 13 is open and 14 is delivered, so only 10 remains.
    EXPECT_EQ(s.caixas, QList<qint64>{10});
    EXPECT_EQ(s.itens, QList<qint64>{1});

    dao().FilterCaixasOfflineForWeb();
    // Closed, undelivered registers whose event row exists, whatever that event's state; 15, with
    // no event row, is left out.
    EXPECT_EQ(shown().caixas, (QList<qint64>{10, 11, 12}));

    dao().FilterCaixasOfflineByEventoId(1);
    // Undelivered registers of event 1, open or closed.
    EXPECT_EQ(shown().caixas, (QList<qint64>{10, 13}));

    // Every undelivered register counts (10, 11, 12, 13 and 15), whatever its event or closing.
    EXPECT_EQ(dao().CountCaixasOffline(), 5);
}

TEST_F(CaixaTest, ClosingTheConnectionFreesTheEquipmentInstance)
{
    TicketEquipamento::CurrentOpenCash();
    CloseTicketConnection();

    exec(QStringLiteral("UPDATE EQUIPAMENTO SET EQP_NOME = 'Renomeado'"));
    // The DAO comes from a new instance and sees the renamed row. Its Caixa set is not yet open,
    // yet the cash id is still found from the register left open in the table.
    EXPECT_EQ(dao().EquipamentoEQP_NOME.asString(), QStringLiteral("Renomeado"));
    EXPECT_FALSE(dao().Caixa.isActive());
    EXPECT_EQ(TicketEquipamento::CurrentGetCashId(), 1);
}

} // namespace
} // namespace quil::test
