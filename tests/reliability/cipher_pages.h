#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

namespace quil::test {

// The page check of an encrypted store: every page of the file carries an HMAC of its
// ciphertext, IV and page number under a key derived from the passphrase and the file's
// salt. Our engine's build has no pragma for it (it checks a page only when a query reads
// it, and free pages never), so the check is done here, on the closed file.
//
// Answers the numbers (from 1) of the pages whose HMAC does not match, plus 0 when the file
// is not a whole number of pages or too short to hold a salt.
std::vector<qint64> badCipherPages(const QString &path, const QByteArray &passphrase);

} // namespace quil::test
