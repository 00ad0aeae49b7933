#include "reliability/cipher_pages.h"

#include <QFile>
#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace quil::test {

namespace {
// The engine's defaults, which the terminal keeps.
constexpr int PageSize = 1024;
constexpr int SaltSize = 16;
constexpr int KdfIterations = 64000;
constexpr int HmacKdfIterations = 2;
constexpr int KeySize = 32;
constexpr int IvSize = 16;
constexpr int HmacSize = 20; // SHA-1
constexpr int Reserve = 48;  // IV and HMAC rounded up to whole cipher blocks

QByteArray pbkdf2(const QByteArray &pass, const QByteArray &salt, int iterations)
{
    QByteArray out(KeySize, '\0');
    PKCS5_PBKDF2_HMAC_SHA1(pass.constData(), int(pass.size()), reinterpret_cast<const unsigned char *>(salt.constData()),
                           int(salt.size()), iterations, KeySize, reinterpret_cast<unsigned char *>(out.data()));
    return out;
}
} // namespace

std::vector<qint64> badCipherPages(const QString &path, const QByteArray &passphrase)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {0};
    const QByteArray bytes = file.readAll();
    if (bytes.size() < PageSize || bytes.size() % PageSize != 0)
        return {0};

    const QByteArray salt = bytes.left(SaltSize);
    const QByteArray key = pbkdf2(passphrase, salt, KdfIterations);
    QByteArray hmacSalt = salt;
    for (char &c : hmacSalt)
        c = char(c ^ 0x3a);
    const QByteArray hmacKey = pbkdf2(key, hmacSalt, HmacKdfIterations);

    std::vector<qint64> bad;
    const qint64 pages = bytes.size() / PageSize;
    for (qint64 n = 1; n <= pages; ++n) {
        const char *page = bytes.constData() + (n - 1) * PageSize;
        // The first page's salt is outside both the ciphertext and the HMAC.
        const int from = n == 1 ? SaltSize : 0;
        const int signedLength = PageSize - Reserve + IvSize - from;
        const unsigned char pgno[4] = {uchar(n), uchar(n >> 8), uchar(n >> 16), uchar(n >> 24)};

        QByteArray signedPart(page + from, signedLength);
        signedPart.append(reinterpret_cast<const char *>(pgno), sizeof pgno);
        unsigned char mac[EVP_MAX_MD_SIZE];
        unsigned int macLength = 0;
        HMAC(EVP_sha1(), hmacKey.constData(), int(hmacKey.size()),
             reinterpret_cast<const unsigned char *>(signedPart.constData()), size_t(signedPart.size()), mac, &macLength);
        if (QByteArray::fromRawData(page + PageSize - Reserve + IvSize, HmacSize)
            != QByteArray::fromRawData(reinterpret_cast<const char *>(mac), HmacSize))
            bad.push_back(n);
    }
    return bad;
}

} // namespace quil::test
