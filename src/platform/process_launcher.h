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

// A copy of `file`, under the same name, in a new folder of `parent` that only this user can
// enter (0700), itself readable, writable and executable by this user only. A file checked
// and then started where others can write could be swapped in between; the copy is what
// gets checked and started. Answers the copy's path. Throws EProcessLauncherException, and
// leaves no folder behind, when the copy cannot be made.
QString CopyToPrivateFolder(const QString &file, const QString &parent);

// Removes the folders that CopyToPrivateFolder made in `parent` (an installer that ran from
// one no longer needs it).
void RemovePrivateFolders(const QString &parent);

} // namespace quil
