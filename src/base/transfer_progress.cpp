/*
 * Formats upload progress with Brazilian Portuguese digit grouping, so 1000 reads "1.000".
 */
#include "base/transfer_progress.h"

#include <QLocale>

namespace quil {

QString UploadProgressText(const QString &records, qint64 done, qint64 total)
{
    const QLocale brazil(QLocale::Portuguese, QLocale::Brazil);
    return QStringLiteral("Enviando %1 %2 de %3").arg(records, brazil.toString(done), brazil.toString(total));
}

} // namespace quil
