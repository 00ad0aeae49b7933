#pragma once

#include "base/record_set.h"
#include "ticket/store/ficha_dao.h"
#include "web/dto.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace quil {

// Rows of one kind not yet delivered, as the transfer records both back ends take, with
// the rows' terminal ids for the marks.
template <class Record>
struct OfflineBatch {
    std::vector<Record> records;
    std::vector<qint64> ids;
};

// A stored time stamp as "dd/mm/yyyy hh:mm:ss" (FormatDateTimeBR) of the same wall clock.
QString DateTimeBR(const Field &field);

// The failures of a run as the operator reads them: the first `shown` lines, then
// "e mais N" for the rest (a run after a server died would otherwise list every sale).
QString ListedFailures(const QStringList &lines, qsizetype shown = 10);

// The reprints the Reimpressao record set holds; the record set is closed afterwards.
OfflineBatch<TFichaReimpressaoDTO> TakeReimpressoes(TTicketFichaDAO &dao);

} // namespace quil
