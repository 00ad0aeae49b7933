#include "tools/ticket_admin.h"
#include "tools/update_keys.h"
#include "update/update_signature.h"
#include "update/update_spool.h"
#include "support/fake_web_service.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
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


// The command-line update of an installed terminal: the package goes to the spool only when
// its signature verifies against the folder's key.
TEST_F(UpdateKeysTest, UpdateHandsOnlyAVerifiedPackageToTheSpool)
{
    test::FakeWebService web;
    const QString folder = dir.filePath(QStringLiteral("caixa"));
    const QString spool = dir.filePath(QStringLiteral("spool"));
    ASSERT_TRUE(QDir().mkpath(folder) && QDir().mkpath(spool));
    UpdateSpool::setDir(spool);
    const UpdateKeyPair pair = GenerateUpdateKeyPair();
    const UpdateKeyPair other = GenerateUpdateKeyPair();
    {
        QFile settings(QDir(folder).filePath(QStringLiteral("QuilWeb.properties")));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write(QStringLiteral("Web.Host=127.0.0.1\r\nWeb.Port=%1\r\nWeb.ServiceKey=%2\r\nWeb.UpdatePublicKey=%3\r\n")
                           .arg(web.port())
                           .arg(web.config().ServiceKey, pair.PublicBase64)
                           .toUtf8());
    }
    const QByteArray package = QByteArray("!<arch>\ndebian-binary   1700000000  0     0     100644  4         `\n2.0\n")
        + QByteArray(64 * 1024, 'd');
    web.on(QStringLiteral("GET"), QStringLiteral("/rest/versao/QuilTicket"),
           test::FakeReply::json(200, QStringLiteral("{\"versao\":\"99.0.0.0\",\"link\":\"http://127.0.0.1:%1/p.deb\"}")
                                          .arg(web.port()).toUtf8()));
    web.on(QStringLiteral("GET"), QStringLiteral("/p.deb"), test::FakeReply::json(200, package));
    const QString spooled = QDir(spool).filePath(QStringLiteral("quil-ticket.deb"));

    web.on(QStringLiteral("GET"), QStringLiteral("/p.deb.sig"), test::FakeReply::json(200, SignUpdate(package, other.PrivatePem)));
    EXPECT_EQ(run({"update", folder}), 1);
    EXPECT_THAT(out.toStdString(), HasSubstr("FALHA A assinatura do instalador não confere com Web.UpdatePublicKey"));
    EXPECT_FALSE(QFileInfo::exists(spooled));
    EXPECT_FALSE(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("Temp/ApplicationUpdateInstaller.exe"))));

    web.on(QStringLiteral("GET"), QStringLiteral("/p.deb.sig"), test::FakeReply::json(200, SignUpdate(package, pair.PrivatePem)));
    EXPECT_EQ(run({"update", folder}), 0) << out.toStdString();
    EXPECT_THAT(out.toStdString(), HasSubstr("Pacote entregue ao instalador do sistema: " + spooled.toStdString()));
    EXPECT_EQ(read(spooled), package);
    UpdateSpool::setDir({});
}

} // namespace
} // namespace quil
