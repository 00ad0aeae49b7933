#pragma once

#include "base/base_bc.h"
#include "base/exception.h"
#include "base/record_set.h"
#include "shell/helpful.h"

namespace quil {

QUIL_EXCEPTION(ETicketBaseBCException, Exception);

// Web uploads send the offline rows of a kind in requests of at most this many rows, each
// marked online once its own request went through: a terminal that was offline for days
// still gets through a slow link, and a lost reply costs one batch.
inline constexpr int WebUploadBatchSize = 1000;

// A stored time stamp as "dd/mm/yyyy hh:mm:ss" (FormatDateTimeBR) of the same wall
// clock. The store's text form is rearranged as it is: an upload formats thousands, and a
// date-time of local time costs a time-zone look-up each.
inline QString DateTimeBR(const Field &field)
{
    const SqlValue &value = field.raw();
    if (value.kind() == SqlValue::Kind::Text) {
        const QString text = value.toText(); // yyyy-MM-dd HH:mm:ss.zzz
        if (text.size() >= 19 && text.at(4) == u'-' && text.at(7) == u'-' && text.at(10) == u' ') {
            const QStringView t(text);
            QString br;
            br.reserve(19);
            br.append(t.mid(8, 2)).append(u'/').append(t.mid(5, 2)).append(u'/').append(t.left(4)).append(u' ').append(t.mid(11, 8));
            return br;
        }
    }
    return FormatDateTimeBR(field.asDateTime());
}

// Base of the terminal business objects, over one terminal DAO class T.
template <class T>
class TTicketBaseBC : public TQuilBaseBC<T> {};

} // namespace quil
