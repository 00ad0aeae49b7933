/*
 * Helpers the uploads share: trimming failure lists for display, writing stored time stamps day
 * first, and reading the reprint record set into a batch whose records and ids line up by index.
 */
#include "ticket/sync/offline_rows.h"

#include "shell/helpful.h"

namespace quil {

QString ListedFailures(const QStringList &lines, qsizetype shown)
{
    QString text = lines.mid(0, shown).join(QStringLiteral("\n\n"));
    // With 13 lines and shown 10, the text is the first 10 joined by blank lines plus "e mais 3";
    // 10 or fewer lines add nothing.
    if (lines.size() > shown)
        text += QStringLiteral("\n\ne mais %1").arg(lines.size() - shown);
    return text;
}

QString DateTimeBR(const Field &field)
{
    // The store's text form is rearranged as it is: an upload formats thousands, and a
    // date-time of local time costs a time-zone look-up each.
    const SqlValue &value = field.raw();
    if (value.kind() == SqlValue::Kind::Text) {
        const QString text = value.toText(); // yyyy-MM-dd HH:mm:ss.zzz
        if (text.size() >= 19 && text.at(4) == u'-' && text.at(7) == u'-' && text.at(10) == u' ') {
            const QStringView t(text);
            QString br;
            br.reserve(19);
            // Day, month, year, then the eight time characters, so any fraction after the seconds
            // is dropped; text shorter than 19 or lacking the dashes and space falls to the parse
            // below.
            br.append(t.mid(8, 2)).append(u'/').append(t.mid(5, 2)).append(u'/').append(t.left(4)).append(u' ').append(t.mid(11, 8));
            return br;
        }
    }
    return FormatDateTimeBR(field.asDateTime());
}

OfflineBatch<TFichaReimpressaoDTO> TakeReimpressoes(TTicketFichaDAO &dao)
{
    OfflineBatch<TFichaReimpressaoDTO> batch;
    for (dao.Reimpressao.first(); !dao.Reimpressao.eof(); dao.Reimpressao.next()) {
        TFichaReimpressaoDTO &reimpressao = batch.records.emplace_back();
        reimpressao.fichaId = dao.ReimpressaoFRE_FIC_ID.asLargeInt();
        reimpressao.equipamentoId = dao.ReimpressaoFRE_EQP_ID.asLargeInt();
        reimpressao.dataHora = DateTimeBR(dao.ReimpressaoFRE_DATA_HORA);
        batch.ids.push_back(dao.ReimpressaoFRE_ID.asLargeInt());
    }
    dao.Reimpressao.close();
    return batch;
}

} // namespace quil
