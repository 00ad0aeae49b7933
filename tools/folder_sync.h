#pragma once

#include <QString>
#include <QTextStream>

namespace quil {

// The operator's synchronisation of a terminal folder without the terminal's windows, for
// the technician or a scheduled job: the same steps in the folder's connection mode, each
// message of the terminal written to `out` as a line. Refuses while a terminal (or another
// run) works on the folder. Answers the exit code: 0 when every step succeeded, 1
// otherwise.
int RunFolderSync(const QString &folder, QTextStream &out);

} // namespace quil
