#include "base/sql_connection.h"
#include "shell/helpful.h"
#include "support/ticket_store.h"
#include "ticket/store/ficha_bc.h"

#include <string>
#include <vector>

namespace quil::test {
namespace {

TFichaDTO ficha(qint64 id, const QString &descricao, std::vector<TFichaViaDTO> vias = {}, const QString &img = {})
{
    TFichaDTO f;
    f.id = id;
    f.numero = id * 10;
    f.descricao = descricao;
    f.vlr = Currency::fromCents(250);
    f.img = img;
    f.vias = std::move(vias);
    return f;
}

TFichaViaDTO via(qint64 id, qint64 numero, const QString &descricao, Currency valor = Currency::fromCents(100))
{
    return {id, numero, descricao, valor};
}

class FichaBCTest : public TicketStoreTest {
protected:
    // Each ficha as "id|event|number|description|value|excluded|image bytes", then its vias
    // as "id|ficha|number|description|value", by id.
    std::vector<std::string> stored()
    {
        std::vector<std::string> out;
        RowIterator fichas = db().asIterator(QStringLiteral(
            "SELECT FIC_ID, FIC_EVE_ID, FIC_NUMERO, FIC_DESCRICAO, FIC_VALOR, FIC_EXCLUIDO,"
            " CASE WHEN FIC_IMG IS NULL THEN 'NULL' ELSE FIC_IMG END FROM FICHA ORDER BY FIC_ID"));
        while (fichas.hasNext()) {
            out.push_back(QStringLiteral("%1|%2|%3|%4|%5|%6|%7")
                              .arg(fichas.field(0).asString(), fichas.field(1).asString(), fichas.field(2).asString(),
                                   fichas.field(3).asString(), fichas.field(4).asCurrency().toPlainString(2),
                                   fichas.field(5).asString(), fichas.field(6).asString())
                              .toStdString());
        }
        RowIterator vias = db().asIterator(QStringLiteral(
            "SELECT FIV_ID, FIV_FIC_ID, FIV_NUMERO, FIV_DESCRICAO, FIV_VALOR FROM FICHA_VIA ORDER BY FIV_ID"));
        while (vias.hasNext()) {
            out.push_back(QStringLiteral("via %1|%2|%3|%4|%5")
                              .arg(vias.field(0).asString(), vias.field(1).asString(), vias.field(2).asString(),
                                   vias.field(3).asString(), vias.field(4).asCurrency().toPlainString(2))
                              .toStdString());
        }
        return out;
    }

    TTicketFichaBC bc;
};

// A second save of the same ficha updates its row (reactivating it), replaces its vias as
// a whole and leaves the vias of other fichas alone.
TEST_F(FichaBCTest, SaveUpdatesOrInsertsAndReplacesTheVias)
{
    bc.Save(ficha(5, QStringLiteral("Combo"), {via(11, 1, QStringLiteral("Prato")), via(12, 2, QStringLiteral(""))},
                  QStringLiteral("SGVsbG8=")),
            1);
    bc.Save(ficha(6, QStringLiteral("Outra"), {via(13, 1, QStringLiteral("Copo"))}), 1);
    EXPECT_EQ(stored(), (std::vector<std::string>{"5|1|50|Combo|2.50|0|Hello", "6|1|60|Outra|2.50|0|NULL",
                                                  "via 11|5|1|Prato|1.00", "via 12|5|2||1.00", "via 13|6|1|Copo|1.00"}));

    bc.Persistence().UpdateFichasToExcluidas();
    TFichaDTO changed = ficha(5, QStringLiteral("Combo grande"), {via(14, 1, QStringLiteral("Prato"), Currency::fromRaw(-10000))});
    changed.vlr = Currency::fromRaw(34560); // 3.456 is kept to the cent
    bc.Save(changed, 2);

    EXPECT_EQ(stored(), (std::vector<std::string>{"5|2|50|Combo grande|3.46|0|NULL", "6|1|60|Outra|2.50|1|NULL",
                                                  "via 13|6|1|Copo|1.00", "via 14|5|1|Prato|-1.00"}));
}

TEST_F(FichaBCTest, ARowFromTheServerStoreIsSavedByTheSameRules)
{
    bc.Save(TicketFichaRow{5, 50, "Combo", Currency::fromRaw(34560), QByteArray("Hello"), {{11, 1, "Prato", Currency::fromCents(100)}}}, 1);
    bc.Save(TicketFichaRow{6, 60, "Outra", Currency::fromCents(250), {}, {}}, 1);
    EXPECT_EQ(stored(), (std::vector<std::string>{"5|1|50|Combo|3.46|0|Hello", "6|1|60|Outra|2.50|0|NULL",
                                                  "via 11|5|1|Prato|1.00"}));
}

TEST_F(FichaBCTest, AnImageThatCarriesNoValueLeavesTheColumnNull)
{
    for (const QString &img : {QString(), QStringLiteral("null")}) {
        bc.Save(ficha(5, QStringLiteral("Combo"), {}, img), 1);
        EXPECT_EQ(count(QStringLiteral("FICHA"), QStringLiteral("FIC_ID = 5 AND FIC_IMG IS NULL")), 1)
            << img.toStdString();
    }
}

// A download marks every ficha excluded and saves what it received: exactly those are
// active, and each event lists only its own.
TEST_F(FichaBCTest, ADownloadLeavesActiveExactlyTheFichasItSaved)
{
    addFicha(1, 1, 1, QStringLiteral("A"), QStringLiteral("1.00"));
    addFicha(2, 1, 2, QStringLiteral("B"), QStringLiteral("1.00"));
    addFicha(3, 2, 1, QStringLiteral("C"), QStringLiteral("1.00"));
    TTicketFichaDAO &dao = bc.Persistence();

    dao.UpdateFichasToExcluidas();
    bc.Save(std::vector<TFichaDTO>{ficha(1, QStringLiteral("A"))}, 1);
    bc.Save(std::vector<TFichaDTO>{ficha(3, QStringLiteral("C"))}, 2);

    EXPECT_EQ(dao.CountFichas(), 2);
    dao.FilterFichaByEventoId(1);
    ASSERT_EQ(dao.Ficha.recordCount(), 1);
    EXPECT_EQ(dao.FichaFIC_ID.asLargeInt(), 1);
    dao.FilterFichaByEventoId(2);
    ASSERT_EQ(dao.Ficha.recordCount(), 1);
    EXPECT_EQ(dao.FichaFIC_ID.asLargeInt(), 3);
}

// Neither an image that does not decode nor a failed post of a via leaves anything of the
// record: a new ficha is not stored, a known one keeps its row and vias.
TEST_F(FichaBCTest, AFailingRecordLeavesNothingBehind)
{
    bc.Save(ficha(5, QStringLiteral("Combo"), {via(11, 1, QStringLiteral("Prato"))}), 1);
    const std::vector<std::string> before = stored();

    EXPECT_THROW(bc.Save(ficha(6, QStringLiteral("Nova"), {via(21, 1, QStringLiteral("X"))}, QStringLiteral("SGV*")), 1),
                 EConvertError);
    EXPECT_THROW(bc.Save(ficha(5, QStringLiteral("Alterada"), {}, QStringLiteral("SGV*")), 1), EConvertError);
    EXPECT_THROW(bc.Save(ficha(5, QStringLiteral("Alterada"), {via(31, 1, QStringLiteral("X")), via(31, 2, QStringLiteral("Y"))}), 1),
                 EQuilDBEngineException);
    EXPECT_EQ(stored(), before);

    // In a download's transaction the failed record is undone and the others stay with it.
    {
        Transaction download(db());
        bc.Save(ficha(7, QStringLiteral("Boa")), 1);
        EXPECT_THROW(bc.Save(ficha(8, QStringLiteral("Ruim"), {via(41, 1, QStringLiteral("X")), via(41, 2, QStringLiteral("Y"))}), 1),
                     EQuilDBEngineException);
        download.commit();
    }
    EXPECT_EQ(count(QStringLiteral("FICHA"), QStringLiteral("FIC_ID IN (7, 8)")), 1);
    EXPECT_EQ(count(QStringLiteral("FICHA_VIA"), QStringLiteral("FIV_ID = 41")), 0);

    // The list form stops at the failing record; what came before it stays.
    EXPECT_THROW(bc.Save(std::vector<TFichaDTO>{ficha(9, QStringLiteral("A")), ficha(10, QStringLiteral("B"), {}, QStringLiteral("SGV*")),
                                                ficha(11, QStringLiteral("C"))},
                         1),
                 EConvertError);
    EXPECT_EQ(count(QStringLiteral("FICHA"), QStringLiteral("FIC_ID IN (9, 10, 11)")), 1);
}

} // namespace
} // namespace quil::test
