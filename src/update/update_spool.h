#pragma once

#include "base/exception.h"

#include <QByteArray>
#include <QString>

namespace quil {

QUIL_EXCEPTION(EUpdateSpoolException, Exception);

// Where the terminal of an installed package hands a verified update package to the
// system: a root-owned service watches the folder, checks the signature again against the
// machine's own key and installs exactly that file. The terminal never installs anything
// itself; it runs without the rights to.
class UpdateSpool {
public:
    static constexpr const char *DefaultDir = "/var/spool/quil-ticket";
    static constexpr const char *PackageName = "quil-ticket.deb";
    static constexpr const char *SignatureName = "quil-ticket.deb.sig";

    static QString dir();
    // Tests point it at a folder of their own.
    static void setDir(const QString &dir);
};

// Whether the file is a Debian package: an ar archive whose first member is "debian-binary".
bool IsDebianPackage(const QString &path);

// Puts a verified package and its detached signature into the spool folder: the signature
// first, then the package under a hidden name renamed into place once every byte is on disk,
// so the watching service never sees a package without its signature or half written.
void SpoolUpdatePackage(const QString &package, const QByteArray &signature);

// Hands a verified installer over the way this platform installs it: a Debian package goes
// to the update spool, any other installer starts on its own with "/SILENT".
void StartUpdateInstaller(const QString &installer, const QByteArray &signature);

} // namespace quil
