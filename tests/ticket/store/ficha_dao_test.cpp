/*
 * Tests TTicketFichaDAO, the data-access object for sales, for the print and report queries built
 * on them, and for the offline and reprint records. Each test runs on its own fixture, which seeds
 * one organizer, one open event, one equipment and one cash register; the tests then add fichas,
 * vias and sales with the TicketStoreTest helpers. Results are compared as "|"-joined text lines
 * produced by lines(), so each assertion pins the exact rows, their order and the formatting of
 * values. Some tests write rows through the DAO's Venda record set inside a Transaction, or
 * through InsertFichaReimpressao, and then read them back through the queries under test.
 */
#include "base/sql_connection.h"
#include "support/ticket_store.h"
#include "ticket/store/ficha_dao.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace quil::test {
namespace {

using Lines = std::vector<std::string>;

// The given columns of every row, "|"-joined; money columns (names with VALOR) with two
// decimals, NULL as the empty text.
Lines lines(RecordSet &rs, const QStringList &columns)
{
    Lines out;
    // Rewinds first, so the helper also works on a set that a filter left positioned elsewhere,
    // such as dao.Venda after several filters.
    for (rs.first(); !rs.eof(); rs.next()) {
        QStringList values;
        for (const QString &column : columns) {
            const Field &f = rs.field(column);
            // The null check keeps asCurrency away from null money fields, so they take the
            // asString path like the other columns.
            values << (column.contains(QLatin1String("VALOR")) && !f.isNull() ? f.asCurrency().toPlainString(2)
                                                                              : f.asString());
        }
        out.push_back(values.join(QLatin1Char('|')).toStdString());
    }
    return out;
}

// Sale, via, printed value and printed description of each ticket.
Lines tickets(RecordSet &rs)
{
    return lines(rs, {QStringLiteral("FVE_ID"), QStringLiteral("FIV_NUMERO"), QStringLiteral("FVE_VALOR"),
                      QStringLiteral("FVE_DESCRICAO_IMPRESSAO")});
}

// A fixed noon timestamp for seeded sales; the period test searches one day on each side of it.
const QDateTime Today = QDateTime(QDate(2024, 3, 5), QTime(12, 0));

// Organizer 1 runs the open event 1; equipment 1 sells in its cash register 1.
class FichaDAOTest : public TicketStoreTest {
protected:
    // Runs again for every test, so each test starts from these rows only. Organizer 1's header
    // 'Bem-vindos' is what later shows up as ORG_CABECALHO.
    FichaDAOTest()
    {
        addOrganizador(1, QStringLiteral("Org"), QStringLiteral("Bem-vindos"));
        addEvento(1, QStringLiteral("Festa"), 1);
        addEquipamento(1);
        addCaixa(1, 1, 1);
    }

    Lines vendasOf(RecordSet &rs) { return lines(rs, {QStringLiteral("FVE_ID")}); }

    // A fresh DAO per test, which reads and writes the database the fixture filled.
    TTicketFichaDAO dao;
};

// The controller's way of recording a sale: ids come with the insert, consecutive within
// the transaction; the event id rides on the row without being stored.
TEST_F(FichaDAOTest, RecordsASaleRowPerUnitWithConsecutiveIds)
{
    addFicha(7, 1, 1, QStringLiteral("Cerveja"), QStringLiteral("7.50"));
    // With sale 4 already stored, the new ids continue at 5.
    addVenda(4, 7, 1, QStringLiteral("7.50"), Today, 1, 1); // an older, printed sale
    const QDateTime before = QDateTime::currentDateTime();

    // Opens Venda with no rows, so the inserts below start from an empty set.
    dao.OpenEmpty(dao.Venda);
    EXPECT_TRUE(dao.Venda.isEmpty());
    std::vector<qint64> ids;
    {
        Transaction tx(dao.Connection());
        for (int unit = 0; unit < 2; ++unit) {
            dao.Venda.insert();
            dao.VendaFVE_EQP_ID.set(1);
            dao.VendaFVE_EQC_ID.set(1);
            dao.VendaFVE_FIC_ID.set(7);
            dao.VendaFVE_VALOR.set(Currency::fromCents(750));
            dao.VendaFIC_EVE_ID.set(1);
            // FVE_ID is read before post and is already assigned, so the barcode for the first
            // unit is "71" + "5" = "715".
            dao.VendaFVE_EAN.set(QStringLiteral("71%1").arg(dao.VendaFVE_ID.asLargeInt()));
            dao.Venda.post();
            // FIC_EVE_ID still reads 1 after the post, even though it is not a stored column.
            EXPECT_EQ(dao.VendaFIC_EVE_ID.asLargeInt(), 1);
            ids.push_back(dao.VendaFVE_ID.asLargeInt());
        }
        tx.commit();
    }
    dao.Venda.close();

    EXPECT_EQ(ids, (std::vector<qint64>{5, 6}));
    EXPECT_EQ(count(QStringLiteral("FICHA_VENDA"),
                    QStringLiteral("FVE_ID IN (5, 6) AND FVE_ONLINE = 0 AND FVE_IMPRESSA = 0 AND FVE_FIC_ID = 7"
                                   " AND FVE_EQP_ID = 1 AND FVE_EQC_ID = 1 AND FVE_VALOR = 7.5")),
              2);
    // FVE_DTHR was never set by the test; the insert stamps it, which is why it falls between the
    // two clock readings.
    const QDateTime stamp = db().asValue(QStringLiteral("SELECT FVE_DTHR FROM FICHA_VENDA WHERE FVE_ID = 5")).toDateTime();
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, QDateTime::currentDateTime());

    // Sale 4 is printed and so is absent; only the two new sales come back.
    auto unprinted = dao.FindVendasNaoImpressas();
    EXPECT_EQ(lines(*unprinted, {QStringLiteral("FVE_ID"), QStringLiteral("FVE_EAN"), QStringLiteral("FVE_VALOR")}),
              (Lines{"5|715|7.50", "6|716|7.50"}));

    // After sale 5 is marked printed, only sale 6 remains unprinted.
    dao.UpdateVendaToImpressa(5);
    EXPECT_EQ(vendasOf(*dao.FindVendasNaoImpressas()), Lines{"6"});
}

TEST_F(FichaDAOTest, AFailedRowLeavesNothingOfTheSale)
{
    addFicha(7, 1, 1, QStringLiteral("Cerveja"), QStringLiteral("7.50"));
    dao.OpenEmpty(dao.Venda);
    {
        // The transaction is never committed; leaving the scope undoes the first, successful row
        // as well, so the final count is 0.
        Transaction tx(dao.Connection());
        dao.Venda.insert();
        dao.VendaFVE_EQP_ID.set(1);
        dao.VendaFVE_EQC_ID.set(1);
        dao.VendaFVE_FIC_ID.set(7);
        dao.VendaFVE_EAN.set(QStringLiteral("7111"));
        dao.Venda.post();
        dao.Venda.insert(); // no barcode: the post is refused
        dao.VendaFVE_EQP_ID.set(1);
        dao.VendaFVE_EQC_ID.set(1);
        dao.VendaFVE_FIC_ID.set(7);
        EXPECT_THROW(dao.Venda.post(), EQuilDataException);
    }
    EXPECT_EQ(count(QStringLiteral("FICHA_VENDA")), 0);
}

// A ficha with two vias sold once at 10.00: via 1 (value -1, own description) prints the
// sale's value, via 2 (5.00, empty description) its own value and the ficha's name.
// Every print query and the period search apply the same rules.
TEST_F(FichaDAOTest, ASaleWithViasGivesOneRowPerViaInViaOrder)
{
    addFicha(5, 1, 1, QStringLiteral("Combo"), QStringLiteral("10.00"));
    // The via ids run opposite to the via numbers (id 11 is number 2), so the expected order below
    // is by FIV_NUMERO rather than by id.
    addVia(11, 5, 2, QStringLiteral(""), QStringLiteral("5.00"));
    addVia(12, 5, 1, QStringLiteral("Prato do combo"), QStringLiteral("-1"));
    addVenda(1, 5, 1, QStringLiteral("10.00"), Today);

    // Via 1 has value -1, so it prints the sale's 10.00; via 2 has an empty description, so it
    // prints the ficha name 'Combo'.
    const Lines expected{"1|1|10.00|Prato do combo", "1|2|5.00|Combo"};
    EXPECT_EQ(tickets(*dao.FindVendasNaoImpressas()), expected);
    EXPECT_EQ(tickets(*dao.FindVendasByIds({1})), expected);
    EXPECT_EQ(tickets(*dao.FindUltimasVendasLimit(1, 10)), expected);
    EXPECT_EQ(tickets(*dao.FindVendasByPeriodo(Today.addDays(-1), Today.addDays(1))), expected);

    auto rows = dao.FindVendasByIds({1});
    rows->first();
    // FVE_VALOR_ORIGINAL keeps the sale's own 10.00, whatever the via prints.
    EXPECT_EQ(rows->field(QStringLiteral("FVE_VALOR_ORIGINAL")).asCurrency(), Currency::fromCents(1000));
    EXPECT_EQ(rows->field(QStringLiteral("FIV_DESCRICAO")).asString(), QStringLiteral("Prato do combo"));
    EXPECT_EQ(rows->field(QStringLiteral("ORG_CABECALHO")).asString(), QStringLiteral("Bem-vindos"));
    // Pins the column count of the print query, so any added or removed column fails here.
    EXPECT_EQ(rows->fieldCount(), 18);
}

TEST_F(FichaDAOTest, ViasWithoutValueOrTextFallBackToTheSaleAndEventsWithoutOrganizerPrintNothing)
{
    addFicha(6, 1, 1, QStringLiteral("Chopp"), QStringLiteral("8.00"));
    // Via 21 has null value and description; it prints the sale's 8.00 and the name 'Chopp'.
    addVia(21, 6, 1, std::nullopt, std::nullopt);
    // A description of only spaces also falls back to the ficha name, but a value of 0 is printed
    // as 0.00 rather than replaced.
    addVia(22, 6, 2, QStringLiteral("   "), QStringLiteral("0"));
    addVia(23, 6, 3, QStringLiteral("Copo"), QStringLiteral("2.00"));
    // Ficha 8 has no vias, so its sale gives a single row with an empty via number.
    addFicha(8, 1, 2, QStringLiteral("Água"), QStringLiteral("3.00"));
    // Event 2 has no organizer, so sale 3 of ficha 9 is missing from the result below.
    addEvento(2, QStringLiteral("Sem organizador"));
    addFicha(9, 2, 1, QStringLiteral("Pipoca"), QStringLiteral("4.00"));
    addVenda(1, 6, 1, QStringLiteral("8.00"), Today);
    addVenda(2, 8, 1, QStringLiteral("3.00"), Today);
    addVenda(3, 9, 1, QStringLiteral("4.00"), Today);

    EXPECT_EQ(tickets(*dao.FindVendasNaoImpressas()),
              (Lines{"1|1|8.00|Chopp", "1|2|0.00|Chopp", "1|3|2.00|Copo", "2||3.00|Água"}));
}

// The limit counts rows: the second newest sale of the equipment is cut after its first via.
TEST_F(FichaDAOTest, LimitCutsRowsNotSales)
{
    addFicha(5, 1, 1, QStringLiteral("Combo"), QStringLiteral("6.00"));
    addVia(11, 5, 1, QStringLiteral("Prato"), QStringLiteral("4.00"));
    addVia(12, 5, 2, QStringLiteral("Bebida"), QStringLiteral("2.00"));
    for (int id = 1; id <= 3; ++id)
        addVenda(id, 5, 1, QStringLiteral("6.00"), Today);
    // Sale 4 belongs to another equipment and never enters the count of rows.
    addVenda(4, 5, 1, QStringLiteral("6.00"), Today, 0, 0, 2); // another equipment

    // Sales 3, 2 and 1 with two vias each would give six rows; the limit of 3 keeps both rows of
    // sale 3 and only via 1 of sale 2.
    EXPECT_EQ(lines(*dao.FindUltimasVendasLimit(1, 3), {QStringLiteral("FVE_ID"), QStringLiteral("FIV_NUMERO")}),
              (Lines{"3|1", "3|2", "2|1"}));
}

TEST_F(FichaDAOTest, PeriodBoundsIncludeTheWholeDayToTheMillisecond)
{
    addFicha(5, 1, 1, QStringLiteral("Cerveja"), QStringLiteral("6.00"));
    const QDate day(2024, 3, 5);
    // Sale 1 is one millisecond before the day and sale 5 is the next midnight, so both fall
    // outside the bounds.
    addVenda(1, 5, 1, QStringLiteral("6.00"), QDateTime(day.addDays(-1), QTime(23, 59, 59, 999)));
    addVenda(2, 5, 1, QStringLiteral("6.00"), QDateTime(day, QTime(0, 0)));
    addVenda(3, 5, 1, QStringLiteral("6.00"), QDateTime(day, QTime(12, 0)));
    addVenda(4, 5, 1, QStringLiteral("6.00"), QDateTime(day, QTime(23, 59, 59, 999)));
    addVenda(5, 5, 1, QStringLiteral("6.00"), QDateTime(day.addDays(1), QTime(0, 0)));
    addVenda(6, 5, 1, QStringLiteral("6.00"), QDateTime(day, QTime(12, 0)), 1, 1, 2); // another equipment

    auto rows = dao.FindVendasByPeriodo(QDateTime(day, QTime(0, 0)), QDateTime(day, QTime(23, 59, 59, 999)));
    // Newest first by time, and sale 6 of another equipment is included, so the period search does
    // not filter by equipment.
    EXPECT_EQ(vendasOf(*rows), (Lines{"4", "3", "6", "2"}));
    // A null start bound yields no rows at all.
    EXPECT_EQ(vendasOf(*dao.FindVendasByPeriodo(QDateTime(), QDateTime(day, QTime(23, 59, 59, 999)))), Lines{});
}

// Three units of ficha 1 at 2.50 and one of ficha 2 at 4.00 in cash register 1; sales of
// another register, equipment or event stay out.
TEST_F(FichaDAOTest, ClosingReportTotalsTheRegisterPerFicha)
{
    addFicha(1, 1, 1, QStringLiteral("Refrigerante"), QStringLiteral("2.50"));
    addFicha(2, 1, 2, QStringLiteral("Cerveja"), QStringLiteral("4.00"));
    // Ficha 2 has two vias yet still counts as one unit at 4.00.
    addVia(11, 2, 1, QStringLiteral("Copo"), QStringLiteral("1.00")); // vias do not multiply units
    addVia(12, 2, 2, QStringLiteral("Lata"), QStringLiteral("3.00"));
    // Sale 7 of ficha 3 belongs to event 2, sale 5 uses cash register 2 and sale 6 another
    // equipment; all three stay out of the report.
    addEvento(2, QStringLiteral("Outra"), 1);
    addFicha(3, 2, 1, QStringLiteral("Pastel"), QStringLiteral("5.00"));
    addCaixa(2, 1, 1);
    for (int id = 1; id <= 3; ++id)
        addVenda(id, 1, 1, QStringLiteral("2.50"), Today);
    addVenda(4, 2, 1, QStringLiteral("4.00"), Today);
    addVenda(5, 1, 2, QStringLiteral("2.50"), Today);
    addVenda(6, 1, 1, QStringLiteral("2.50"), Today, 0, 0, 2);
    addVenda(7, 3, 1, QStringLiteral("5.00"), Today);

    auto rows = dao.FindVendasByEventoAndEquipAndCaixa(1, 1, 1);
    // FIC_QTDE counts the units and FIC_VALOR sums them: 3 × 2.50 = 7.50 for ficha 1.
    EXPECT_EQ(lines(*rows, {QStringLiteral("FIC_NUMERO"), QStringLiteral("FIC_QTDE"), QStringLiteral("FIC_VALOR"),
                            QStringLiteral("FIC_DESCRICAO"), QStringLiteral("ORG_CABECALHO")}),
              (Lines{"1|3|7.50|Refrigerante|Bem-vindos", "2|1|4.00|Cerveja|Bem-vindos"}));
}

TEST_F(FichaDAOTest, SalesByIdsComeNewestFirstAndAnEmptyListIsRefused)
{
    addFicha(5, 1, 1, QStringLiteral("Cerveja"), QStringLiteral("6.00"));
    for (int id = 1; id <= 3; ++id)
        addVenda(id, 5, 1, QStringLiteral("6.00"), Today);

    // Asked for ids 1 and 3, the query returns them newest first, 3 before 1.
    EXPECT_EQ(vendasOf(*dao.FindVendasByIds({1, 3})), (Lines{"3", "1"}));
    try {
        // An empty list throws instead of returning an empty set; the message is checked below.
        dao.FindVendasByIds({});
        FAIL() << "an empty list was accepted";
    } catch (const ETicketFichaDAOException &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Nenhuma venda foi informada para a consulta!"));
    }
}

// Event 2 is closed, event 3 excluded; sale 5 names a cash register that does not exist
// and is therefore invisible to every filter of Venda, though the count sees it.
TEST_F(FichaDAOTest, OfflineFiltersSelectWhatEachUploadSends)
{
    addEvento(2, QStringLiteral("Encerrada"), 1, QStringLiteral("Encerrado"));
    addEvento(3, QStringLiteral("Excluída"), 1, QStringLiteral("Aberto"), QStringLiteral("S"));
    addFicha(1, 1, 1, QStringLiteral("A"), QStringLiteral("1.00"));
    addFicha(2, 2, 1, QStringLiteral("B"), QStringLiteral("1.00"));
    addFicha(3, 3, 1, QStringLiteral("C"), QStringLiteral("1.00"));
    addCaixa(2, 1, 2);
    addVenda(1, 1, 1, QStringLiteral("1.00"), Today);
    addVenda(2, 1, 1, QStringLiteral("1.00"), Today, 1, 1);
    addVenda(3, 2, 2, QStringLiteral("1.00"), Today);
    addVenda(4, 3, 1, QStringLiteral("1.00"), Today);
    // Sale 2 is the only sale absent from every filter and from the count below.
    addVenda(5, 1, 99, QStringLiteral("1.00"), Today);

    // Cash register 1 gives sales 1 and 4; sale 4 of the excluded event 3 still comes back under
    // this filter.
    dao.FilterVendasOfflineByCaixa(1);
    EXPECT_EQ(vendasOf(dao.Venda), (Lines{"1", "4"}));
    dao.FilterVendasOfflineByCaixa(2);
    EXPECT_EQ(vendasOf(dao.Venda), Lines{"3"});
    // Without a cash register the filter keeps only sale 1, dropping the sales of closed event 2
    // and excluded event 3.
    dao.FilterVendasOffline();
    EXPECT_EQ(vendasOf(dao.Venda), Lines{"1"});
    // The web upload takes all three events' sales and carries each event's state and exclusion
    // flag with them.
    dao.FilterVendasOfflineForWeb();
    EXPECT_EQ(lines(dao.Venda, {QStringLiteral("FVE_ID"), QStringLiteral("FIC_EVE_ID"), QStringLiteral("EVE_SITUACAO"),
                                QStringLiteral("EVE_EXCLUIDO")}),
              (Lines{"1|1|Aberto|N", "3|2|Encerrado|N", "4|3|Aberto|S"}));
    // Counts 4 because sale 5 is included here, although no filter above returns it.
    EXPECT_EQ(dao.CountVendasOffline(), 4);
}

TEST_F(FichaDAOTest, FiltersRefuseIdZero)
{
    const std::pair<std::function<void()>, QString> cases[] = {
        {[&] { dao.FilterFichaByEventoId(0); }, QStringLiteral("Nenhum Id do Evento foi informado para filtragem!")},
        {[&] { dao.FilterVendasOfflineByCaixa(0); }, QStringLiteral("Nenhum Id do Caixa foi informado para filtragem!")},
    };
    for (const auto &[filter, message] : cases) {
        try {
            filter();
            // ADD_FAILURE, unlike FAIL, does not return from the test, so the second case still
            // runs after a failure in the first.
            ADD_FAILURE() << "accepted: " << message.toStdString();
        } catch (const ETicketFichaDAOException &e) {
            EXPECT_EQ(e.message(), message);
        }
    }
}

// A reprint names the ficha and the equipment; the list form keeps the list's order.
TEST_F(FichaDAOTest, ReprintsAreRecordedOfflineInOrder)
{
    addFicha(7, 1, 1, QStringLiteral("A"), QStringLiteral("1.00"));
    addFicha(8, 1, 2, QStringLiteral("B"), QStringLiteral("1.00"));
    // The lower bound is one second before the inserts.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);

    dao.InsertFichaReimpressao(8, 1);
    // The single insert took id 1; the list form takes ids 2, 3 and 4 in list order, for fichas 7,
    // 8 and 7.
    dao.InsertFichaReimpressao({7, 8, 7}, 1);
    // Marking id 2 online removes it from both the count and the web filter.
    exec(QStringLiteral("UPDATE FICHA_REIMPRESSAO SET FRE_ONLINE = 1 WHERE FRE_ID = 2"));

    EXPECT_EQ(dao.CountReimpressoesOffline(), 3);
    dao.FilterReimpressoesOfflineForWeb();
    EXPECT_EQ(lines(dao.Reimpressao, {QStringLiteral("FRE_ID"), QStringLiteral("FRE_FIC_ID"), QStringLiteral("FRE_EQP_ID"),
                                      QStringLiteral("FRE_ONLINE")}),
              (Lines{"1|8|1|0", "3|8|1|0", "4|7|1|0"}));
    dao.Reimpressao.first();
    EXPECT_GE(dao.ReimpressaoFRE_DATA_HORA.asDateTime(), before);
}

// A reprint list that failed stores none of its reprints, neither now nor with the next one.
TEST_F(FichaDAOTest, AFailedReprintIsNotStoredByTheNextOne)
{
    addFicha(7, 1, 1, QStringLiteral("A"), QStringLiteral("1.00"));
    addFicha(8, 1, 2, QStringLiteral("B"), QStringLiteral("1.00"));
    addFicha(9, 1, 3, QStringLiteral("C"), QStringLiteral("1.00"));
    // The trigger aborts the insert for ficha 9, the second item of the list below.
    exec(QStringLiteral("CREATE TRIGGER RECUSA BEFORE INSERT ON FICHA_REIMPRESSAO WHEN NEW.FRE_FIC_ID = 9"
                        " BEGIN SELECT RAISE(ABORT, 'recusada'); END"));
    EXPECT_THROW(dao.InsertFichaReimpressao({7, 9}, 1), EQuilDBEngineException);
    // Ficha 7 was first in the failed list and is not stored either.
    EXPECT_EQ(count(QStringLiteral("FICHA_REIMPRESSAO")), 0);

    exec(QStringLiteral("DROP TRIGGER RECUSA"));
    // After the trigger is dropped, the next reprint stores only ficha 8; nothing of the failed
    // list reappears with it.
    dao.InsertFichaReimpressao(8, 1);
    dao.FilterReimpressoesOfflineForWeb();
    EXPECT_EQ(lines(dao.Reimpressao, {QStringLiteral("FRE_FIC_ID")}), Lines{"8"});
}

} // namespace
} // namespace quil::test
