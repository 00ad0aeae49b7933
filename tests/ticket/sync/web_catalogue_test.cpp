/*
 * Checks how the terminal store saves catalogue records received from the web service or read from
 * the server. Fichas are saved with their vias through TTicketFichaBC, and organizers through
 * their row form. The fixture dumps the FICHA and FICHA_VIA tables into comparable strings. Each
 * test can then state the whole expected table after a sequence of saves, including what a failing
 * save must leave untouched.
 */
#include "base/sql_connection.h"
#include "shell/helpful.h"
#include "support/ticket_store.h"
#include "ticket/store/evento_bc.h"
#include "ticket/store/ficha_bc.h"
#include "ticket/sync/web_transfer.h"

#include <string>
#include <vector>

namespace quil::test {
namespace {

// Builds a ficha whose number is its id times ten and whose value is 2.50; e.g. ficha(5, ...) has
// number 50.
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

// The value defaults to 1.00.
TFichaViaDTO via(qint64 id, qint64 numero, const QString &descricao, Currency valor = Currency::fromCents(100))
{
    return {id, numero, descricao, valor};
}

// The web service's catalogue records stored through the terminal store's writers.
class WebCatalogueTest : public TicketStoreTest {
protected:
    // Each ficha as "id|event|number|description|value|excluded|image bytes", then its vias
    // as "id|ficha|number|description|value", by id.
    std::vector<std::string> stored()
    {
        std::vector<std::string> out;
        // A null FIC_IMG is turned into the text 'NULL', so a null image and an empty one give
        // different strings; values are printed to two decimals.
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
        // Vias are listed after all fichas, each prefixed with "via " so a via line cannot be
        // mistaken for a ficha line.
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

    SqlValue organizador(qint64 id, const char *column)
    {
        // The column name is pasted into the SQL text because it cannot be bound as a parameter;
        // only the literal names used in these tests reach it.
        return db().asValue(QStringLiteral("SELECT %1 FROM ORGANIZADOR WHERE ORG_ID = ?").arg(QLatin1String(column)),
                            {id});
    }

    // Every organizer gets the same name pattern and document number; only the header and logo
    // texts vary between cases.
    static TOrganizadorDTO organizadorDTO(qint64 id, QString cabecalho, QString logomarca)
    {
        TOrganizadorDTO org;
        org.id = id;
        org.nome = QStringLiteral("Organizadora %1").arg(id);
        org.cpfCnpj = QStringLiteral("12.345.678/0001-90");
        org.impCabecalho = std::move(cabecalho);
        org.impLogomarca = std::move(logomarca);
        return org;
    }

    TTicketFichaBC bc;
};

// A second save of the same ficha updates its row (reactivating it), replaces its vias as
// a whole and leaves the vias of other fichas alone.
TEST_F(WebCatalogueTest, SaveUpdatesOrInsertsAndReplacesTheVias)
{
    // Saved on event 1 with an image and two vias; the empty via description is stored as an empty
    // field.
    bc.Save(FichaRow(ficha(5, QStringLiteral("Combo"), {via(11, 1, QStringLiteral("Prato")), via(12, 2, QStringLiteral(""))},
                  QStringLiteral("SGVsbG8="))),
            1);
    bc.Save(FichaRow(ficha(6, QStringLiteral("Outra"), {via(13, 1, QStringLiteral("Copo"))})), 1);
    EXPECT_EQ(stored(), (std::vector<std::string>{"5|1|50|Combo|2.50|0|Hello", "6|1|60|Outra|2.50|0|NULL",
                                                  "via 11|5|1|Prato|1.00", "via 12|5|2||1.00", "via 13|6|1|Copo|1.00"}));

    // Marks every ficha excluded, as a download does first; ficha 6 is not saved again and keeps
    // the 1 in its row.
    bc.Persistence().UpdateFichasToExcluidas();
    // A raw value of -10000 prints as -1.00, so raw units are ten-thousandths: 34560 is 3.4560,
    // printed as 3.46.
    TFichaDTO changed = ficha(5, QStringLiteral("Combo grande"), {via(14, 1, QStringLiteral("Prato"), Currency::fromRaw(-10000))});
    changed.vlr = Currency::fromRaw(34560); // 3.456 is kept to the cent
    // Saving on event 2 moves the ficha, clears its exclusion and its image, and replaces vias 11
    // and 12 with 14, while via 13 of ficha 6 stays.
    bc.Save(FichaRow(changed), 2);

    EXPECT_EQ(stored(), (std::vector<std::string>{"5|2|50|Combo grande|3.46|0|NULL", "6|1|60|Outra|2.50|1|NULL",
                                                  "via 13|6|1|Copo|1.00", "via 14|5|1|Prato|-1.00"}));
}

TEST_F(WebCatalogueTest, ARowFromTheServerStoreIsSavedByTheSameRules)
{
    // The server row already carries the image bytes, which are stored unchanged. It has no event
    // of its own, so the event comes from the second argument.
    bc.Save(TicketFichaRow{5, 50, "Combo", Currency::fromRaw(34560), QByteArray("Hello"), {{11, 1, "Prato", Currency::fromCents(100)}}}, 1);
    bc.Save(TicketFichaRow{6, 60, "Outra", Currency::fromCents(250), {}, {}}, 1);
    EXPECT_EQ(stored(), (std::vector<std::string>{"5|1|50|Combo|3.46|0|Hello", "6|1|60|Outra|2.50|0|NULL",
                                                  "via 11|5|1|Prato|1.00"}));
}

TEST_F(WebCatalogueTest, AnImageThatCarriesNoValueLeavesTheColumnNull)
{
    // Both a null string and the literal text null must leave FIC_IMG null; the second pass saves
    // ficha 5 again, so it also covers updating an existing row.
    for (const QString &img : {QString(), QStringLiteral("null")}) {
        bc.Save(FichaRow(ficha(5, QStringLiteral("Combo"), {}, img)), 1);
        EXPECT_EQ(count(QStringLiteral("FICHA"), QStringLiteral("FIC_ID = 5 AND FIC_IMG IS NULL")), 1)
            << img.toStdString();
    }
}

// A download marks every ficha excluded and saves what it received: exactly those are
// active, and each event lists only its own.
TEST_F(WebCatalogueTest, ADownloadLeavesActiveExactlyTheFichasItSaved)
{
    // Fichas 1 and 2 belong to event 1 and ficha 3 to event 2; ficha 2 is not in the download and
    // must end excluded.
    addFicha(1, 1, 1, QStringLiteral("A"), QStringLiteral("1.00"));
    addFicha(2, 1, 2, QStringLiteral("B"), QStringLiteral("1.00"));
    addFicha(3, 2, 1, QStringLiteral("C"), QStringLiteral("1.00"));
    TTicketFichaDAO &dao = bc.Persistence();

    dao.UpdateFichasToExcluidas();
    SaveFichas(bc, std::vector<TFichaDTO>{ficha(1, QStringLiteral("A"))}, 1);
    SaveFichas(bc, std::vector<TFichaDTO>{ficha(3, QStringLiteral("C"))}, 2);

    // Two fichas remain counted after the download, and each event's filter finds exactly the one
    // saved for it.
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
TEST_F(WebCatalogueTest, AFailingRecordLeavesNothingBehind)
{
    bc.Save(FichaRow(ficha(5, QStringLiteral("Combo"), {via(11, 1, QStringLiteral("Prato"))})), 1);
    const std::vector<std::string> before = stored();

    // A new ficha whose image cannot be decoded throws before anything of it or its via is stored.
    EXPECT_THROW(bc.Save(FichaRow(ficha(6, QStringLiteral("Nova"), {via(21, 1, QStringLiteral("X"))}, QStringLiteral("SGV*"))), 1),
                 EConvertError);
    EXPECT_THROW(bc.Save(FichaRow(ficha(5, QStringLiteral("Alterada"), {}, QStringLiteral("SGV*"))), 1), EConvertError);
    // Two vias with the same id make the database refuse the second one. The ficha's changes and
    // the removal of its old via 11 are undone with it.
    EXPECT_THROW(bc.Save(FichaRow(ficha(5, QStringLiteral("Alterada"), {via(31, 1, QStringLiteral("X")), via(31, 2, QStringLiteral("Y"))})), 1),
                 EQuilDBEngineException);
    EXPECT_EQ(stored(), before);

    // In a download's transaction the failed record is undone and the others stay with it.
    {
        // The failed record is undone inside the outer transaction without rolling that
        // transaction back, so ficha 7 is committed while ficha 8 and via 41 are not.
        Transaction download(db());
        bc.Save(FichaRow(ficha(7, QStringLiteral("Boa"))), 1);
        EXPECT_THROW(bc.Save(FichaRow(ficha(8, QStringLiteral("Ruim"), {via(41, 1, QStringLiteral("X")), via(41, 2, QStringLiteral("Y"))})), 1),
                     EQuilDBEngineException);
        download.commit();
    }
    EXPECT_EQ(count(QStringLiteral("FICHA"), QStringLiteral("FIC_ID IN (7, 8)")), 1);
    EXPECT_EQ(count(QStringLiteral("FICHA_VIA"), QStringLiteral("FIV_ID = 41")), 0);

    // The list form stops at the failing record; what came before it stays.
    EXPECT_THROW(SaveFichas(bc, std::vector<TFichaDTO>{ficha(9, QStringLiteral("A")), ficha(10, QStringLiteral("B"), {}, QStringLiteral("SGV*")),
                                                ficha(11, QStringLiteral("C"))},
                         1),
                 EConvertError);
    // Ficha 9 stays, 10 fails and 11 is never reached, so only one of the three exists.
    EXPECT_EQ(count(QStringLiteral("FICHA"), QStringLiteral("FIC_ID IN (9, 10, 11)")), 1);
}

TEST_F(WebCatalogueTest, OrganizerHeaderAndLogoAreNullOnlyForEmptyOrTheExactTextNull)
{
    // Raw bytes used as a logo, so the stored column can be compared byte for byte with what was
    // encoded.
    const QByteArray png("\x89PNG\r\n\x1a\n", 8);
    struct Case {
        QString cabecalho;
        QString logomarca;
        SqlValue storedCabecalho;
        SqlValue storedLogo;
    };
    // Only the lower-case text null and the empty string give NULL; the upper-case text NULL is
    // kept in the header as written.
    const Case cases[] = {
        {QStringLiteral("null"), QStringLiteral("null"), {}, {}},
        {QString(), QString(), {}, {}},
        {QStringLiteral("NULL"), QString::fromLatin1(png.toBase64()), QStringLiteral("NULL"), png},
        // Only the lower-case text is null; "Null" is Base64 for three bytes.
        {QStringLiteral("Boa festa!"), QStringLiteral("Null"), QStringLiteral("Boa festa!"), QByteArray::fromBase64("Null")},
    };
    TTicketEventoBC evento;
    qint64 id = 0;
    for (const Case &c : cases) {
        // Each case gets a new organizer id, so no case updates the row of an earlier one.
        evento.TicketOrganizadorBC().Save(*OrganizadorRow(organizadorDTO(++id, c.cabecalho, c.logomarca)));
        EXPECT_EQ(organizador(id, "ORG_CABECALHO"), c.storedCabecalho) << c.cabecalho.toStdString();
        EXPECT_EQ(organizador(id, "ORG_LOGO_CABECALHO"), c.storedLogo) << c.logomarca.toStdString();
    }
}

TEST_F(WebCatalogueTest, SavingAnOrganizerAgainReplacesItsHeaderAndLogo)
{
    TTicketOrganizadorBC organizadores;
    organizadores.Save(*OrganizadorRow(organizadorDTO(4, QStringLiteral("Cabeçalho"), QStringLiteral("AAEC"))));
    // The second save of id 4 with the text null clears header and logo instead of keeping the old
    // values, and the document number is written again.
    organizadores.Save(*OrganizadorRow(organizadorDTO(4, QStringLiteral("null"), QStringLiteral("null"))));
    // No record, no row: nothing is stored.
    EXPECT_FALSE(OrganizadorRow(std::nullopt));
    EXPECT_FALSE(CategoriaRow(std::nullopt));

    EXPECT_EQ(count(QStringLiteral("ORGANIZADOR")), 1);
    EXPECT_TRUE(organizador(4, "ORG_CABECALHO").isNull());
    EXPECT_TRUE(organizador(4, "ORG_LOGO_CABECALHO").isNull());
    EXPECT_EQ(organizador(4, "ORG_CPFCNPJ"), SqlValue("12.345.678/0001-90"));
}

// Rows read from the server store carry raw bytes; empty texts and logos are null.
TEST_F(WebCatalogueTest, AnOrganizerWhoseLogoDoesNotDecodeStoresNothing)
{
    // Organizer 4 exists beforehand, so id 4 tests an update and id 5 an insert; both must fail on
    // the logo.
    addOrganizador(4, QStringLiteral("Antes"), QStringLiteral("Cabeçalho antigo"));
    TTicketOrganizadorBC organizadores;
    for (const qint64 id : {4, 5})
        EXPECT_THROW(organizadores.Save(*OrganizadorRow(organizadorDTO(id, QStringLiteral("Novo"), QStringLiteral("não é base64!")))),
                     EConvertError);

    EXPECT_EQ(count(QStringLiteral("ORGANIZADOR")), 1);
    EXPECT_EQ(organizador(4, "ORG_NOME"), SqlValue("Antes"));
    EXPECT_EQ(organizador(4, "ORG_CABECALHO"), SqlValue("Cabeçalho antigo"));

    // Nor is any of it left pending, for a later navigation to post.
    const RecordSet::State state = organizadores.Persistence().Organizador.state();
    // Neither an insert nor an edit state: the failed save left no unposted change in the record
    // set.
    EXPECT_TRUE(state == RecordSet::State::Inactive || state == RecordSet::State::Browse);
}

} // namespace
} // namespace quil::test
