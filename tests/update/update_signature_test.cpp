#include "update/update_signature.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace quil;

namespace {

const QByteArray Installer = QByteArray("MZ installer bytes\0with a zero", 30).repeated(1000);

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray rawKey(const UpdateKeyPair &pair)
{
    return DecodeUpdatePublicKey(pair.PublicBase64);
}

} // namespace

// Signatures must be those of the standard tool, so a release can be signed or checked
// with openssl alone.
TEST(UpdateSignature, MatchesOpensslPkeyutlBothWays)
{
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (openssl.isEmpty())
        GTEST_SKIP() << "openssl command not installed";
    QTemporaryDir dir;
    const UpdateKeyPair pair = GenerateUpdateKeyPair();
    writeFile(dir.filePath("private.pem"), pair.PrivatePem);
    writeFile(dir.filePath("public.pem"), pair.PublicPem);
    writeFile(dir.filePath("setup.exe"), Installer);
    const QByteArray ours = SignUpdate(Installer, pair.PrivatePem);
    ASSERT_EQ(ours.size(), UpdateSignatureSize);
    writeFile(dir.filePath("ours.sig"), ours);

    QProcess sign;
    sign.start(openssl, {"pkeyutl", "-sign", "-rawin", "-inkey", dir.filePath("private.pem"), "-in",
                         dir.filePath("setup.exe"), "-out", dir.filePath("theirs.sig")});
    ASSERT_TRUE(sign.waitForFinished(30000));
    ASSERT_EQ(sign.exitCode(), 0) << sign.readAllStandardError().toStdString();
    QFile theirs(dir.filePath("theirs.sig"));
    ASSERT_TRUE(theirs.open(QIODevice::ReadOnly));
    const QByteArray theirSignature = theirs.readAll();
    EXPECT_EQ(theirSignature, ours); // Ed25519 signatures are deterministic
    EXPECT_TRUE(VerifyUpdateFile(dir.filePath("setup.exe"), theirSignature, rawKey(pair)));

    QProcess verify;
    verify.start(openssl, {"pkeyutl", "-verify", "-pubin", "-rawin", "-inkey", dir.filePath("public.pem"), "-in",
                           dir.filePath("setup.exe"), "-sigfile", dir.filePath("ours.sig")});
    ASSERT_TRUE(verify.waitForFinished(30000));
    EXPECT_EQ(verify.exitCode(), 0) << verify.readAll().toStdString();
}

TEST(UpdateSignature, RefusesEverythingButTheSignatureOfTheseBytesByThisKey)
{
    const UpdateKeyPair pair = GenerateUpdateKeyPair();
    const UpdateKeyPair other = GenerateUpdateKeyPair();
    const QByteArray signature = SignUpdate(Installer, pair.PrivatePem);
    ASSERT_TRUE(VerifyUpdateSignature(Installer, signature, rawKey(pair)));

    QByteArray changedData = Installer;
    changedData[changedData.size() / 2] = char(changedData[changedData.size() / 2] ^ 1);
    QByteArray changedSignature = signature;
    changedSignature[10] = char(changedSignature[10] ^ 0x40);
    struct Case {
        const char *name;
        QByteArray data, signature, key;
    };
    const Case cases[] = {
        {"one bit of the file changed", changedData, signature, rawKey(pair)},
        {"one bit of the signature changed", Installer, changedSignature, rawKey(pair)},
        {"another key", Installer, signature, rawKey(other)},
        {"signature cut short", Installer, signature.left(63), rawKey(pair)},
        {"signature too long", Installer, signature + '\0', rawKey(pair)},
        {"no signature", Installer, QByteArray(), rawKey(pair)},
        {"the file cut short", Installer.left(Installer.size() - 1), signature, rawKey(pair)},
        {"an empty file", QByteArray(), signature, rawKey(pair)},
    };
    for (const Case &c : cases)
        EXPECT_FALSE(VerifyUpdateSignature(c.data, c.signature, c.key)) << c.name;

    EXPECT_TRUE(VerifyUpdateSignature(QByteArray(), SignUpdate(QByteArray(), pair.PrivatePem), rawKey(pair)));
}

TEST(UpdateSignature, KeyTextsThatAreNoKeyThrow)
{
    const QString texts[] = {
        "",
        "not base64 at all!",
        QString::fromLatin1(QByteArray(31, 'k').toBase64()),
        QString::fromLatin1(QByteArray(33, 'k').toBase64()),
    };
    for (const QString &text : texts)
        EXPECT_THROW(DecodeUpdatePublicKey(text), EUpdateSignatureException) << text.toStdString();
    EXPECT_EQ(DecodeUpdatePublicKey(" " + QString::fromLatin1(QByteArray(32, 'k').toBase64()) + " "), QByteArray(32, 'k'));

    EXPECT_THROW(SignUpdate(Installer, "-----BEGIN PRIVATE KEY-----\nnonsense\n-----END PRIVATE KEY-----\n"),
                 EUpdateSignatureException);
    EXPECT_THROW(VerifyUpdateFile(QStringLiteral("/nonexistent/setup.exe"), QByteArray(64, 'x'), QByteArray(32, 'k')),
                 EUpdateSignatureException);
}
