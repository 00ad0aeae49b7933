#pragma once

#include "base/exception.h"

#include <QString>
#include <QStringList>

namespace quil {

QUIL_EXCEPTION(EProcessLauncherException, Exception);

// Starts `program` on its own, in its own folder, so that it outlives this process (an
// installer must keep running after the terminal has ended). The file is made executable
// for its owner first: a downloaded file arrives without that permission. Throws
// EProcessLauncherException when the file is missing or cannot be started.
void StartDetachedProcess(const QString &program, const QStringList &arguments);

} // namespace quil
