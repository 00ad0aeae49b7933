#pragma once

#include <QString>
#include <functional>

namespace quil {

// What a transfer reports while it moves records: their name in the plural ("vendas"), how
// many went and how many there are. Called on the thread that moves them; an empty function
// is not called.
using TransferProgress = std::function<void(const QString &records, qint64 done, qint64 total)>;

// The busy window's text for an upload: "Enviando vendas 1.000 de 2.464".
QString UploadProgressText(const QString &records, qint64 done, qint64 total);

} // namespace quil
