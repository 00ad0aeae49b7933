#include "tools/ticket_admin.h"
#include "tools/update_keys.h"
#include "update/update_signature.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quil {
namespace {

using ::testing::HasSubstr;

class UpdateKeysTest : public ::testing::Test {
protected:
    int run(const QStringList &args)
    {
        out.clear();
        err.clear();
        QTextStream o(&out);
        QTextStream e(&err);
        return RunTicketAdmin(QStringList{QStringLiteral("quil-ticket-admin")} + args, o, e);
    }
    QByteArray read(const QString &path) const
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir dir;
    QString out, err;
};

TEST_F(UpdateKeysTest, KeygenAndSignMakeASignatureTheTerminalAccepts)
{
    const QString keys = dir.filePath(QStringLiteral("keys"));
    ASSERT_EQ(run({"keygen", keys}), 0) << err.toStdString();
    const QString privateKey = QDir(keys).filePath(QString::fromLatin1(UpdatePrivateKeyFile));
    EXPECT_EQ(QFile::permissions(privateKey) & ~(QFile::ReadUser | QFile::WriteUser),
              QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_THAT(read(privateKey).toStdString(), HasSubstr("-----BEGIN PRIVATE KEY-----"));
    EXPECT_THAT(read(QDir(keys).filePath(QString::fromLatin1(UpdatePublicKeyFile))).toStdString(),
                HasSubstr("-----BEGIN PUBLIC KEY-----"));
    const QByteArray line = read(QDir(keys).filePath(QString::fromLatin1(UpdatePublicKeyText))).trimmed();
    ASSERT_TRUE(line.startsWith("Web.UpdatePublicKey="));
    const QString publicKey = QString::fromLatin1(line.mid(20));
    EXPECT_THAT(out.toStdString(), HasSubstr(("Web.UpdatePublicKey=" + publicKey).toStdString()));
    // The private key is never printed.
    EXPECT_THAT(out.toStdString(), ::testing::Not(HasSubstr("PRIVATE")));

    const QString installer = dir.filePath(QStringLiteral("setup.exe"));
    QFile file(installer);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray("#!/bin/sh\nexit 0\n").repeated(300));
    file.close();
    ASSERT_EQ(run({"sign", installer, privateKey}), 0) << err.toStdString();
    const QByteArray signature = read(installer + ".sig");
    EXPECT_EQ(signature.size(), UpdateSignatureSize);
    EXPECT_TRUE(VerifyUpdateFile(installer, signature, DecodeUpdatePublicKey(publicKey)));
}

TEST_F(UpdateKeysTest, RefusesToReplaceKeysAndBadArguments)
{
    const QString keys = dir.path();
    ASSERT_EQ(run({"keygen", keys}), 0);
    const QByteArray first = read(QDir(keys).filePath(QString::fromLatin1(UpdatePrivateKeyFile)));
    EXPECT_EQ(run({"keygen", keys}), 1);
    EXPECT_THAT(err.toStdString(), HasSubstr("não é substituído"));
    EXPECT_EQ(read(QDir(keys).filePath(QString::fromLatin1(UpdatePrivateKeyFile))), first);

    EXPECT_EQ(run({"sign", dir.filePath("missing.exe"), QDir(keys).filePath(UpdatePrivateKeyFile)}), 1);
    EXPECT_THAT(err.toStdString(), HasSubstr("não pôde ser lido"));
    EXPECT_EQ(run({"sign", QDir(keys).filePath(UpdatePublicKeyText), QDir(keys).filePath(UpdatePublicKeyFile)}), 1);
    EXPECT_THAT(err.toStdString(), HasSubstr("não é uma chave PEM válida"));
    EXPECT_FALSE(QFile::exists(QDir(keys).filePath(UpdatePublicKeyText) + ".sig"));
    EXPECT_EQ(run({"sign", "only-one"}), 2);
    EXPECT_EQ(run({"keygen"}), 2);
    EXPECT_EQ(run({"--help"}), 0);
    EXPECT_THAT(out.toStdString(), HasSubstr("sign INSTALADOR CHAVE_PRIVADA"));
}

} // namespace
} // namespace quil
