#pragma once

#include <QString>
#include <QTextStream>

namespace quil {

// The update of a terminal folder without its windows, for the technician or a scheduled
// job: the newest version the folder's web service publishes, when newer than this
// program, is downloaded, its signature checked against "Web.UpdatePublicKey" of the
// folder, and the installer handed over as the terminal's "Instalar" does (a Debian package
// goes to the system's update spool). Answers 0 when the update was handed over or none is
// due, 1 otherwise.
int RunFolderUpdate(const QString &folder, QTextStream &out);

} // namespace quil
