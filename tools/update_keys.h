#pragma once

#include <QString>
#include <QStringList>
#include <QTextStream>

namespace quil {

// File names of a key pair written by `keygen`.
inline constexpr const char *UpdatePrivateKeyFile = "update_private_key.pem";
inline constexpr const char *UpdatePublicKeyFile = "update_public_key.pem";
inline constexpr const char *UpdatePublicKeyText = "update_public_key.txt";

// Writes a new Ed25519 key pair into `folder` (created if missing): the private key in PEM,
// readable by its owner only, the public key in PEM for openssl, and the line
// "Web.UpdatePublicKey=<Base64>" for QuilWeb.properties. Refuses to replace an existing
// private key. Answers the Base64 public key. Throws quil::Exception.
QString WriteUpdateKeyPair(const QString &folder);

// Writes `installer` + ".sig": the raw 64-byte Ed25519 signature of the file's bytes with
// the private key in PEM. Throws quil::Exception.
void SignUpdateInstaller(const QString &installer, const QString &privateKeyFile);

// `keygen FOLDER` and `sign INSTALLER PRIVATE_KEY` of quil-ticket-admin; -1 when `arguments`
// (the positional ones) name another command.
int RunUpdateKeyCommand(const QStringList &arguments, QTextStream &out, QTextStream &err);

// Their lines of the program's usage text.
extern const char UpdateKeyUsage[];

} // namespace quil
