#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

namespace quil {

// Why an encrypted store file that the engine refused will not open, read from its own
// bytes: the engine answers "not a database" for a wrong key, a foreign file and a damaged
// first page alike, and "corrupt" for a short file, a damaged page and a log of another
// store alike, while each asks the site for something else.
//
// Every page of the file carries an authentication code of its ciphertext under a key
// drawn from the passphrase and the file's salt. A wrong key fails every page; damage fails
// the damaged ones; a write-ahead log of another store fails its frames under this file's
// salt. Nothing is written, and no file is created beside the store.
struct StoreFileFindings {
    enum class Fault {
        None,        // nothing the bytes show: the engine's own message stands
        Empty,       // zero bytes
        Plain,       // an SQLite file without encryption
        PartialPage, // the size is not a whole number of pages
        Shorter,     // fewer pages than the first page says the store has
        WrongKey,    // no page authenticates under the key
        DamagedPages,
        ForeignLog,  // the store is sound, its write-ahead log is not its own
    };
    Fault fault = Fault::None;
    qint64 size = 0;
    qint64 pages = 0;
    qint64 headerPages = 0;
    std::vector<qint64> badPages;  // numbered from 1
    QStringList damagedTables;     // tables that no longer read through (DamagedPages)
};

StoreFileFindings InspectStoreFile(const QString &path, const QByteArray &key);

// Page numbers (from 1) whose authentication code fails under `key`; {0} when the file
// cannot be read or is not a whole number of pages.
std::vector<qint64> StorePagesFailingAuthentication(const QString &path, const QByteArray &key);

// The key the engine derives from `passphrase` for the existing encrypted store at `path`
// (from the salt at the head of the file), in the engine's raw-key form x'…', which the
// engine takes without deriving it again: the derivation is most of what an open costs, and
// this way a store opened through several connections pays for it once. Empty when there is
// nothing to derive from: a missing, short or plain SQLite file, or a passphrase that is
// already a raw key.
QByteArray StoreRawKey(const QString &path, const QByteArray &passphrase);

// What the operator reads for the findings, with what to do; empty for Fault::None.
// `defaultKey`: the key tried is the built-in one, Ticket.DatabaseKey being empty or absent.
QString StoreFileProblem(const QString &path, const StoreFileFindings &findings, bool defaultKey);

} // namespace quil
