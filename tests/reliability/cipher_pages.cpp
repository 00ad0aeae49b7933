/*
 * badCipherPages forwards its path and passphrase to StorePagesFailingAuthentication and returns
 * its page list unchanged.
 */
#include "reliability/cipher_pages.h"

#include "ticket/store/store_file_check.h"

namespace quil::test {

std::vector<qint64> badCipherPages(const QString &path, const QByteArray &passphrase)
{
    return StorePagesFailingAuthentication(path, passphrase);
}

} // namespace quil::test
