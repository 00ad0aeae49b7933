/*
 * Declares the single record set of category rows, keyed by CAT_ID with a required description of
 * up to 100 characters, and binds the two field references that TTicketCategoriaBC::Save writes
 * through.
 */
#include "ticket/store/categoria_dao.h"

namespace quil {

using enum FieldType;

TTicketCategoriaDAO::TTicketCategoriaDAO()
    : Categoria(addRecordSet(
        {QStringLiteral("Categoria"), QStringLiteral("CATEGORIA"),
         QStringLiteral("SELECT CATEGORIA.CAT_ID, CATEGORIA.CAT_DESCRICAO FROM CATEGORIA"),
         {{QStringLiteral("CAT_ID"), LargeInt, 0, QStringLiteral("Identificador"), ffKey | ffRequired},
          {QStringLiteral("CAT_DESCRICAO"), Text, 100, QStringLiteral("Descrição"), ffStored | ffRequired}}}))
    , CategoriaCAT_ID(Categoria.field(QStringLiteral("CAT_ID")))
    , CategoriaCAT_DESCRICAO(Categoria.field(QStringLiteral("CAT_DESCRICAO")))
{
}

} // namespace quil
