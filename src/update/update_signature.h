#pragma once

#include "base/exception.h"

#include <QByteArray>
#include <QString>

namespace quil {

// A key or signature that cannot be used, or a file that cannot be read or written.
QUIL_EXCEPTION(EUpdateSignatureException, Exception);

// Update installers are signed with Ed25519: a detached signature of the file's bytes, the
// same 64 bytes that `openssl pkeyutl -sign -rawin` makes, checked against the public key of
// the settings ("Web.UpdatePublicKey": Base64 of the 32-byte raw key).
inline constexpr int UpdateSignatureSize = 64;

struct UpdateKeyPair {
    // PKCS#8 PEM, as openssl reads it with -inkey.
    QByteArray PrivatePem;
    // SubjectPublicKeyInfo PEM, as openssl reads it with -pubin -inkey.
    QByteArray PublicPem;
    // Base64 of the raw public key: the value of "Web.UpdatePublicKey".
    QString PublicBase64;
};

UpdateKeyPair GenerateUpdateKeyPair();

// The signature of `data` with a private key in PEM.
QByteArray SignUpdate(const QByteArray &data, const QByteArray &privatePem);

// The raw public key of a "Web.UpdatePublicKey" text; throws when it is not Base64 of 32 bytes.
QByteArray DecodeUpdatePublicKey(const QString &base64);

// Whether `signature` is the signature of `data` under the raw public key. A signature of
// the wrong size is simply not valid; a key that is no Ed25519 key throws.
bool VerifyUpdateSignature(const QByteArray &data, const QByteArray &signature, const QByteArray &rawPublicKey);

// The same for a file's contents, read without a copy in memory; a missing or unreadable
// file throws.
bool VerifyUpdateFile(const QString &path, const QByteArray &signature, const QByteArray &rawPublicKey);

} // namespace quil
