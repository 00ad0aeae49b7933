/*
 * Checks that the TicketStoreTest seed helpers build an organizer, category, event, ticket, via,
 * equipment, register and sale that fit every link in the installed schema. The query joins the
 * sale through its ticket, event, organizer, register and via, and it must find exactly one row at
 * the price 7.50, passed as 750 cents. A seed that breaks any of these links, or stores a
 * different value, drops the count to zero.
 */
#include "support/ticket_store.h"

namespace quil::test {
namespace {

class StoreFixture : public TicketStoreTest {};

// The seeds must satisfy the installed schema, or every store test built on them breaks.
TEST_F(StoreFixture, SeedsAFullSaleChain)
{
    addOrganizador(1, QStringLiteral("Org"), QStringLiteral("CABEÇALHO"));
    addCategoria(2);
    addEvento(3, QStringLiteral("Festa"), 1, QStringLiteral("Aberto"), QStringLiteral("N"), 2);
    addFicha(4, 3, 1, QStringLiteral("Cerveja"), QStringLiteral("7.50"));
    addVia(5, 4, 1, std::nullopt, QStringLiteral("-1"));
    addEquipamento(6);
    addCaixa(7, 6, 3);
    addVenda(8, 4, 7, QStringLiteral("7.50"), QDateTime::currentDateTime(), 0, 0, 6);
    EXPECT_EQ(db().asInteger(QStringLiteral(
                  "SELECT COUNT(*) FROM FICHA_VENDA JOIN FICHA ON FVE_FIC_ID = FIC_ID JOIN EVENTO ON FIC_EVE_ID = EVE_ID"
                  " JOIN ORGANIZADOR ON EVE_ORG_ID = ORG_ID JOIN EQUIPAMENTO_CAIXA ON FVE_EQC_ID = EQC_ID"
                  " JOIN FICHA_VIA ON FIV_FIC_ID = FIC_ID WHERE FVE_VALOR = ?"),
                  {Currency::fromCents(750)}),
              1);
}

} // namespace
} // namespace quil::test
