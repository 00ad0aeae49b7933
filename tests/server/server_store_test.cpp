// The server's equipment, cash, events, fichas, sales and reprints on real Firebird files.
#include "server/equipamento_bc.h"
#include "server/evento_bc.h"
#include "server/ficha_bc.h"
#include "server/reimpressao_bc.h"
#include "server/server_fixture.h"

namespace quil::test {
namespace {

// The connection opens on the fixture's fresh copy as the test is built, because the base
// constructor has already pointed the settings at that copy.
class ServerCatalogueTest : public ServerStoreTest {
protected:
    SqlConnection &db = ServerConnection();

    // A null categoria writes a NULL category. The organiser is always NULL and the state always
    // SP.
    void event(int id, const char *situacao, int excluido, QVariant categoria = 1)
    {
        db.execute("INSERT INTO EVENTO (EVE_ID, EVE_CAT_ID, EVE_ORG_ID, EVE_NOME, EVE_SITUACAO, EVE_EXCLUIDO, EVE_UF)"
                   " VALUES (?, ?, ?, ?, ?, ?, ?)",
                   {id, categoria.isNull() ? SqlValue() : SqlValue(categoria.toInt()), SqlValue(), QString("Evento %1").arg(id),
                    situacao, excluido, "SP"});
    }
    // The ficha's number equals its id, and its value is 250 cents.
    void ficha(int id, int evento, int excluido = 0)
    {
        db.execute("INSERT INTO FICHA (FIC_ID, FIC_EVE_ID, FIC_NUMERO, FIC_DESCRICAO, FIC_VALOR, FIC_EXCLUIDO)"
                   " VALUES (?, ?, ?, ?, ?, ?)",
                   {id, evento, id, QString("Ficha %1").arg(id), Currency::fromCents(250), excluido});
    }
};

TEST_F(ServerCatalogueTest, EquipmentCountsAsRegisteredByItsKeyUnlessWithdrawn)
{
    // Equipment 2 has its own key but is withdrawn, with EQP_EXCLUIDO set to 1.
    db.execute("INSERT INTO EQUIPAMENTO (EQP_ID, EQP_NOME, EQP_DESCRICAO, EQP_CORTESIA, EQP_APIKEY, EQP_EXCLUIDO,"
               " EQP_CAIXA_SITUACAO) VALUES (2, 'Caixa 2', 'Bar', 1, 'KEY-2', 1, 'Fechado')");
    TServerEquipamentoBC bc;
    const auto registered = bc.FindRegistered("KEY-1");
    ASSERT_TRUE(registered);
    EXPECT_EQ(registered->id, 1);
    EXPECT_EQ(registered->descricao, "Terminal de fichas");
    EXPECT_EQ(registered->cortesia, 0);
    // Four keys are looked up: a withdrawn one, an unknown one, a string of quotes and SQL text,
    // and the right key in lower case. None is found, so the match is exact.
    for (const char *key : {"KEY-2", "KEY-9", "' OR '1'='1", "key-1"})
        EXPECT_FALSE(bc.FindRegistered(key)) << key;
    // Filtering the dataset by an unknown key leaves it empty.
    bc.Persistence().FilterEquipamentoByApiKey("KEY-9");
    EXPECT_TRUE(bc.Persistence().Equipamento.isEmpty());
}

TEST_F(ServerCatalogueTest, CashRowsDrawTheirKeysAtInsertAndKeepThem)
{
    event(1, "Aberto", 0);
    TServerEquipamentoBC bc;
    TServerEquipamentoDAO &dao = bc.Persistence();
    dao.OpenEmpty(dao.Caixa);
    std::vector<qint64> keys;
    // The one second of slack lets a default opening time that was rounded down still pass.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    for (int i = 0; i < 2; ++i) {
        dao.Caixa.insert();
        // The key is drawn at insert, before post, and must be the same after post.
        const qint64 drawn = dao.CaixaEQC_ID.asLargeInt();
        dao.CaixaEQC_EQP_ID.set(1);
        dao.CaixaEQC_EVE_ID.set(1);
        if (i == 1)
            dao.CaixaEQC_DTHR_FECHAMENTO.set(QDateTime(QDate(2024, 5, 1), QTime(22, 30)));
        dao.Caixa.post();
        EXPECT_EQ(dao.CaixaEQC_ID.asLargeInt(), drawn);
        keys.push_back(drawn);
    }
    EXPECT_NE(keys[0], keys[1]);
    RowIterator rows = db.asIterator("SELECT EQC_ID, EQC_DTHR_ABERTURA, EQC_DTHR_FECHAMENTO, EQC_ONLINE"
                                     " FROM EQUIPAMENTO_CAIXA ORDER BY EQC_ID");
    for (qint64 key : keys) {
        ASSERT_TRUE(rows.hasNext());
        EXPECT_EQ(rows.field("EQC_ID").asLargeInt(), key);
        // The opening time is never set, so it comes from a default no earlier than the test's
        // start, and EQC_ONLINE defaults to 0.
        EXPECT_GE(rows.field("EQC_DTHR_ABERTURA").asDateTime(), before);
        EXPECT_EQ(rows.field("EQC_ONLINE").asInteger(), 0);
    }
    // The iterator still stands on the second row, the only one given a closing time.
    EXPECT_EQ(rows.field("EQC_DTHR_FECHAMENTO").asDateTime(), QDateTime(QDate(2024, 5, 1), QTime(22, 30)));

    // An event the server does not hold is refused by the engine at the post.
    dao.Caixa.insert();
    dao.CaixaEQC_EQP_ID.set(1);
    // Event 99 does not exist.
    dao.CaixaEQC_EVE_ID.set(99);
    EXPECT_THROW(dao.Caixa.post(), EQuilDBEngineException);
}

TEST_F(ServerCatalogueTest, EventsComeNewestFirstWithWithdrawnOnesAndMissingSides)
{
    db.execute("INSERT INTO CATEGORIA (CAT_ID, CAT_DESCRICAO) VALUES (1, 'Shows')");
    event(3, "Aberto", 0);
    event(7, "Encerrado", 1, 42); // names a category the server does not have
    event(5, "Aberto", 0, QVariant());
    TServerEventoBC bc;
    RowIterator rows = bc.Persistence().FindAllEventos();
    QList<qint64> ids;
    QStringList categorias;
    while (rows.hasNext()) {
        ids << rows.field("EVE_ID").asLargeInt();
        categorias << rows.field("CAT_DESCRICAO").asString();
        EXPECT_TRUE(rows.field("ORG_NOME").isNull());
        EXPECT_EQ(rows.field("EVE_UF").asString(), "SP"); // CHAR(2) without padding
    }
    // Newest first means descending EVE_ID, here 7, 5, 3, and the list includes the withdrawn
    // event 7.
    EXPECT_EQ(ids, (QList<qint64>{7, 5, 3}));
    // Event 7's category 42 and event 5's NULL category both give an empty description, so the
    // event is kept even without a category.
    EXPECT_EQ(categorias, (QStringList{"", "", "Shows"}));
}

TEST_F(ServerCatalogueTest, OnlyFichasOfOpenActiveEventsAreOffered)
{
    event(1, "Aberto", 0);
    event(2, "Encerrado", 0);
    event(3, "Aberto", 1);
    ficha(10, 1);
    ficha(11, 1, 1); // withdrawn ficha of an open event: offered
    ficha(20, 2);
    ficha(30, 3);
    ficha(40, 4); // no such event
    TServerFichaBC bc;
    TServerFichaDAO &dao = bc.Persistence();
    // Keeps the fichas whose event is open and not withdrawn, whatever the ficha's own flag: 10
    // and 11 stay, while 20's event is closed, 30's is withdrawn and 40's does not exist.
    dao.FilterFichasEventosAbertos();
    QList<qint64> ids;
    for (dao.Ficha.first(); !dao.Ficha.eof(); dao.Ficha.next())
        ids << dao.FichaFIC_ID.asLargeInt();
    // The ids are sorted because the filter's order is not under test.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (QList<qint64>{10, 11}));

    dao.FilterViasByFichaId(10);
    EXPECT_TRUE(dao.Via.isEmpty());
    db.execute("INSERT INTO FICHA_VIA (FIV_ID, FIV_FIC_ID, FIV_NUMERO, FIV_DESCRICAO, FIV_VALOR) VALUES (5, 10, 1, 'Via', 1.5)");
    dao.FilterViasByFichaId(10);
    ASSERT_EQ(dao.Via.recordCount(), 1);
    // FIV_VALOR 1.5 reads back as 150 cents.
    EXPECT_EQ(dao.ViaFIV_VALOR.asCurrency(), Currency::fromCents(150));
}

TEST_F(ServerCatalogueTest, SalesKeepTheirMoneyExactlyAndTheirDefaults)
{
    event(1, "Aberto", 0);
    ficha(10, 1);
    db.execute("INSERT INTO EQUIPAMENTO_CAIXA (EQC_ID, EQC_EQP_ID, EQC_EVE_ID, EQC_DTHR_ABERTURA, EQC_ONLINE)"
               " VALUES (1, 1, 1, CURRENT_TIMESTAMP, 0)");
    TServerFichaBC bc;
    TServerFichaDAO &dao = bc.Persistence();
    dao.OpenEmpty(dao.Venda);
    // The amounts are one cent, a plain amount, a value finer than cents, the largest here and a
    // negative one.
    const Currency amounts[] = {Currency::fromCents(1), Currency::fromCents(1999), Currency::fromRaw(123456),
                                Currency::fromCents(9'999'999'999'999), Currency::fromCents(-350)};
    const QDateTime when(QDate(2024, 6, 15), QTime(21, 5, 7, 250));
    for (const Currency &amount : amounts) {
        dao.Venda.insert();
        EXPECT_EQ(dao.VendaFVE_ONLINE.asInteger(), 0);
        dao.VendaFVE_FIC_ID.set(10);
        dao.VendaFVE_VALOR.set(amount);
        dao.VendaFVE_DTHR.set(when);
        dao.VendaFVE_EAN.set(QString("EAN-%1").arg(amount.raw()));
        dao.VendaFVE_EQP_ID.set(1);
        dao.VendaFVE_EQC_ID.set(1);
        dao.VendaFIC_EVE_ID.set(77); // joined: never written
        dao.Venda.post();
    }
    dao.Venda.open(dao.Venda.query().orderBy("FICHA_VENDA.FVE_ID"));
    ASSERT_EQ(dao.Venda.recordCount(), 5);
    int i = 0;
    for (dao.Venda.first(); !dao.Venda.eof(); dao.Venda.next(), ++i) {
        // Money is kept to the cent: fromRaw(123456) comes back as 1235 cents, and the other
        // amounts come back unchanged.
        EXPECT_EQ(dao.VendaFVE_VALOR.asCurrency(), amounts[i].roundedToCents()) << i;
        EXPECT_EQ(dao.VendaFVE_DTHR.asDateTime(), when);
        // The joined FIC_EVE_ID reads back as ficha 10's event, 1, not the 77 set before post.
        EXPECT_EQ(dao.VendaFIC_EVE_ID.asInteger(), 1);
        EXPECT_EQ(dao.VendaFVE_IMPRESSA.asInteger(), 0);
    }
    // The sum adds the stored cents, with the rounded 1235 in place of the raw value.
    EXPECT_EQ(db.asValue("SELECT SUM(FVE_VALOR) FROM FICHA_VENDA").toCurrency(),
              Currency::fromCents(1 + 1999 + 1235 + 9'999'999'999'999 - 350));
}

TEST_F(ServerCatalogueTest, ReprintsAreStoredWithTheirDateTextAndStopAtABadOne)
{
    event(1, "Aberto", 0);
    ficha(10, 1);
    TServerReimpressaoBC bc;
    // Saving an empty list leaves the dataset closed.
    bc.Save({});
    EXPECT_FALSE(bc.Persistence().FichaReimpressao.isActive());

    // 31/02 is not a date, so the first reprint is stored, the save stops at the second and the
    // third is never written.
    EXPECT_THROW(bc.Save({{10, 1, "01/02/2019 13:45:10"}, {10, 1, "31/02/2019 10:00:00"}, {10, 1, "02/02/2019 10:00:00"}}),
                 Exception);
    RowIterator rows = db.asIterator("SELECT FRE_FIC_ID, FRE_EQP_ID, FRE_ONLINE, FRE_DATA_HORA FROM FICHA_REIMPRESSAO");
    ASSERT_TRUE(rows.hasNext());
    EXPECT_EQ(rows.field("FRE_DATA_HORA").asDateTime(), QDateTime(QDate(2019, 2, 1), QTime(13, 45, 10)));
    EXPECT_EQ(rows.field("FRE_ONLINE").asInteger(), 0);
    EXPECT_FALSE(rows.hasNext());

    // This refusal comes from the engine, so it is checked as EQuilDBEngineException.
    EXPECT_THROW(bc.Save({{99, 1, "01/02/2019 13:45:10"}}), EQuilDBEngineException); // no such ficha
}

} // namespace
} // namespace quil::test
