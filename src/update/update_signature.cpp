/*
 * Signs and checks update installers with Ed25519 through OpenSSL's EVP interface. Keys, contexts
 * and memory BIOs sit in unique_ptr aliases that carry their OpenSSL free functions, so they are
 * released on every exit path, a throw included. GenerateUpdateKeyPair writes a fresh key as
 * private PEM, public PEM and the Base64 of its raw public half, and SignUpdate reads that private
 * PEM back. The verify helper serves both VerifyUpdateSignature (bytes in memory) and
 * VerifyUpdateFile (a memory-mapped file). OpenSSL failures go through fail, which turns the error
 * queue into an EUpdateSignatureException, while a signature that does not match just returns
 * false.
 */
#include "update/update_signature.h"

#include <QFile>
#include <memory>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

namespace quil {

namespace {

using PKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;
using Bio = std::unique_ptr<BIO, decltype(&BIO_free)>;

// OpenSSL keeps its errors in a per-thread queue; the oldest one says what went wrong.
[[noreturn]] void fail(const QString &what)
{
    // ERR_get_error takes the earliest queued error. The queue is then cleared so that leftover
    // entries cannot be attached to a later, unrelated failure on the same thread.
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    QString text = what;
    // A code of 0 means the queue was empty, and the message then stands without a detail.
    if (code != 0) {
        char detail[256];
        // ERR_error_string_n writes at most the buffer's size, terminator included, so 256 bytes
        // bound the appended text.
        ERR_error_string_n(code, detail, sizeof detail);
        text += QStringLiteral(" (") + QString::fromLatin1(detail) + QLatin1Char(')');
    }
    throw EUpdateSignatureException(text);
}

// Writes the key with the given PEM writer into a memory BIO and returns a copy of its buffer. The
// BIO owns the memory that BIO_get_mem_data points to, so the QByteArray has to copy it before bio
// is freed at return.
QByteArray pemOf(int (*write)(BIO *, const EVP_PKEY *), const EVP_PKEY *key)
{
    Bio bio(BIO_new(BIO_s_mem()), &BIO_free);
    if (!bio || write(bio.get(), key) != 1)
        fail(QStringLiteral("Não foi possível escrever a chave em PEM."));
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, qsizetype(size));
}

// No cipher and no passphrase are given, so the private PEM is written unencrypted.
int writePrivate(BIO *bio, const EVP_PKEY *key)
{
    return PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
}

int writePublic(BIO *bio, const EVP_PKEY *key)
{
    return PEM_write_bio_PUBKEY(bio, key);
}

// The key's length is checked first and throws, while a signature of the wrong length only returns
// false. A malformed signature from the server therefore counts as a mismatch, and a misconfigured
// key counts as an error.
bool verify(const unsigned char *data, size_t size, const QByteArray &signature, const QByteArray &rawPublicKey)
{
    if (rawPublicKey.size() != 32)
        throw EUpdateSignatureException(QStringLiteral("A chave pública de atualização deve ter 32 bytes."));
    if (signature.size() != UpdateSignatureSize)
        return false;
    PKey key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                         reinterpret_cast<const unsigned char *>(rawPublicKey.constData()), 32),
             &EVP_PKEY_free);
    if (!key)
        fail(QStringLiteral("A chave pública de atualização é inválida."));
    MdCtx ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // Ed25519 is one-shot, so the digest argument stays null and the whole message goes to a
    // single EVP_DigestVerify rather than to update and final calls.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        fail(QStringLiteral("Não foi possível verificar a assinatura."));
    // An empty message may come with a null pointer (VerifyUpdateFile passes nullptr, 0), so a
    // dummy byte's address is passed in its place while the size stays 0.
    static const unsigned char empty = 0;
    const int rc = EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char *>(signature.constData()),
                                    size_t(signature.size()), size ? data : &empty, size);
    // A mismatch leaves errors in the queue; clearing them keeps them out of a later fail on this
    // thread. Only rc 1 is valid, and 0 and negative results are both false.
    ERR_clear_error();
    return rc == 1;
}

} // namespace

// The raw public key is read back and must be exactly 32 bytes before any PEM is produced, so all
// three fields of the pair describe the same key.
UpdateKeyPair GenerateUpdateKeyPair()
{
    PKey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), &EVP_PKEY_free);
    if (!key)
        fail(QStringLiteral("Não foi possível gerar o par de chaves."));
    unsigned char raw[32];
    size_t rawSize = sizeof raw;
    if (EVP_PKEY_get_raw_public_key(key.get(), raw, &rawSize) != 1 || rawSize != sizeof raw)
        fail(QStringLiteral("Não foi possível ler a chave pública gerada."));
    UpdateKeyPair pair;
    pair.PrivatePem = pemOf(&writePrivate, key.get());
    pair.PublicPem = pemOf(&writePublic, key.get());
    // The Base64 of the 32 raw bytes is 44 characters, which is the text DecodeUpdatePublicKey
    // accepts back.
    pair.PublicBase64 = QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(raw), int(rawSize)).toBase64());
    return pair;
}

// Signs the whole data in one EVP_DigestSign call into a buffer of UpdateSignatureSize bytes. A
// missing context, a failed init or sign, or a produced length other than 64 all raise the same
// failure.
QByteArray SignUpdate(const QByteArray &data, const QByteArray &privatePem)
{
    Bio bio(BIO_new_mem_buf(privatePem.constData(), int(privatePem.size())), &BIO_free);
    PKey key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr, &EVP_PKEY_free);
    if (!key)
        fail(QStringLiteral("A chave privada não é uma chave PEM válida."));
    // A PEM holding another key type still parses, and only its id tells it apart.
    if (EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519)
        throw EUpdateSignatureException(QStringLiteral("A chave privada não é uma chave Ed25519."));
    MdCtx ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    QByteArray signature(UpdateSignatureSize, '\0');
    size_t size = size_t(signature.size());
    static const unsigned char empty = 0;
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1
        || EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char *>(signature.data()), &size,
                          data.isEmpty() ? &empty : reinterpret_cast<const unsigned char *>(data.constData()),
                          size_t(data.size()))
            != 1
        || size != size_t(UpdateSignatureSize))
        fail(QStringLiteral("Não foi possível assinar o arquivo."));
    return signature;
}

// AbortOnBase64DecodingErrors rejects a character outside Base64 instead of skipping it.
// Surrounding whitespace is trimmed first, so a key pasted with a trailing newline still decodes.
// Valid Base64 of 31 or 33 bytes is refused by the length check.
QByteArray DecodeUpdatePublicKey(const QString &base64)
{
    const auto decoded = QByteArray::fromBase64Encoding(base64.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != 32)
        throw EUpdateSignatureException(
            QStringLiteral("A chave pública de atualização (Web.UpdatePublicKey) não é o Base64 de uma chave de 32 bytes."));
    return decoded.decoded;
}

bool VerifyUpdateSignature(const QByteArray &data, const QByteArray &signature, const QByteArray &rawPublicKey)
{
    return verify(reinterpret_cast<const unsigned char *>(data.constData()), size_t(data.size()), signature, rawPublicKey);
}

// Maps the file instead of reading it, so a large installer is verified without a heap copy. A
// size of 0 goes straight to verify with a null pointer, since there is nothing to map.
bool VerifyUpdateFile(const QString &path, const QByteArray &signature, const QByteArray &rawPublicKey)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw EUpdateSignatureException(QStringLiteral("O arquivo \"%1\" não pôde ser lido: %2").arg(path, file.errorString()));
    if (file.size() == 0)
        return verify(nullptr, 0, signature, rawPublicKey);
    const uchar *mapped = file.map(0, file.size());
    if (!mapped)
        throw EUpdateSignatureException(QStringLiteral("O arquivo \"%1\" não pôde ser lido: %2").arg(path, file.errorString()));
    const bool valid = verify(mapped, size_t(file.size()), signature, rawPublicKey);
    // The mapping is released before the result is returned.
    file.unmap(const_cast<uchar *>(mapped));
    return valid;
}

} // namespace quil
