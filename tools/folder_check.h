#pragma once

#include <QString>
#include <chrono>
#include <functional>
#include <vector>

namespace quil {

// One finding of the check of a terminal folder.
struct FolderCheckLine {
    bool ok = false;
    // A risk that does not stop the terminal (a file others can read, a built-in secret):
    // ok, and told apart.
    bool warning = false;
    QString subject; // what was checked: "Impressora (Ticket.Printer)"
    QString detail;  // what was found, or why it fails

    // "OK    subject: detail", "FALHA subject: detail" or "AVISO subject: detail".
    QString text() const;
};

// What a site's technician needs to know before the terminal's first sale, one line per
// check and always the same lines in the same order: the settings files, the database (its
// key, the engine's full integrity check, a write transaction begun and rolled back, the
// upgraded schema), the printer, the web service and the equipment key (the stored
// equipment row's once the store has one). Reads the folder (AppPaths points at it
// meanwhile) and asks the web service with a short time-out; writes nothing, the database
// included. A folder that does not exist, or is a file, is the one line "Pasta do
// terminal". Never throws: a check that cannot run is a failed line. Keys are never part of
// a line. After those lines, one warning line for each settings file or store file that
// other users can read or write, and for each built-in secret in use (the database key;
// the service key when a web service is set; the server password in server mode). `onLine` sees each line as soon as it is known (a web check may wait for its
// time-out).
std::vector<FolderCheckLine> CheckTicketFolder(const QString &folder,
                                               const std::function<void(const FolderCheckLine &)> &onLine = {},
                                               std::chrono::milliseconds webTimeout = std::chrono::seconds(10));

} // namespace quil
