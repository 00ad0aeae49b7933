/*
 * Creates and uses the Ed25519 key pair that signs terminal updates, and runs the keygen and sign
 * commands of quil-ticket-admin. WriteUpdateKeyPair writes the private key, the public key in PEM
 * and a ready settings line, each through writeNew. SignUpdateInstaller signs an installer's bytes
 * with a PEM private key and writes the signature beside it. RunUpdateKeyCommand parses those two
 * commands and leaves every other command to its caller by answering -1.
 */
#include "tools/update_keys.h"

#include "base/exception.h"
#include "update/update_signature.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace quil {

// RunTicketAdmin appends this text to its own usage for help. A wrong argument count for keygen or
// sign prints it alone.
const char UpdateKeyUsage[] =
    "\n"
    "Assinatura das atualizações:\n"
    "  keygen PASTA\n"
    "      Gera um par de chaves Ed25519 em PASTA: update_private_key.pem (só o dono lê;\n"
    "      guarde-a fora dos terminais), update_public_key.pem e update_public_key.txt com a\n"
    "      linha Web.UpdatePublicKey para o QuilWeb.properties dos terminais.\n"
    "  sign INSTALADOR CHAVE_PRIVADA\n"
    "      Grava INSTALADOR.sig, a assinatura do instalador, a publicar ao lado dele.\n";

namespace {

void writeNew(const QString &path, const QByteArray &bytes, QFile::Permissions permissions)
{
    // Created with its final permissions, so a private key is never readable by others.
    QFile file(path);
    // NewOnly makes the open fail when the file already exists, so no earlier key is ever
    // overwritten. The permissions apply from creation.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, permissions))
        throw Exception(QStringLiteral("O arquivo \"%1\" não pôde ser criado: %2").arg(path, file.errorString()));
    // A short write or a failed flush is reported with the file's error text. The file may remain
    // as far as it was written.
    if (file.write(bytes) != bytes.size() || !file.flush())
        throw Exception(QStringLiteral("O arquivo \"%1\" não pôde ser gravado: %2").arg(path, file.errorString()));
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("O arquivo \"%1\" não pôde ser lido: %2").arg(path, file.errorString()));
    return file.readAll();
}

} // namespace

QString WriteUpdateKeyPair(const QString &folder)
{
    const QDir dir(folder);
    if (!QDir().mkpath(dir.absolutePath()))
        throw Exception(QStringLiteral("A pasta \"%1\" não pôde ser criada.").arg(dir.absolutePath()));
    // All three names are checked before anything is generated. Any one of them already present
    // stops the call, and nothing is written.
    for (const char *name : {UpdatePrivateKeyFile, UpdatePublicKeyFile, UpdatePublicKeyText})
        if (dir.exists(QString::fromLatin1(name)))
            throw Exception(QStringLiteral("A pasta já tem %1; um par de chaves existente não é substituído.")
                                .arg(QString::fromLatin1(name)));
    const UpdateKeyPair pair = GenerateUpdateKeyPair();
    // Public files get owner read and write plus read for group and others. The private key below
    // gets owner read and write only.
    const QFile::Permissions everyone = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
    writeNew(dir.filePath(QString::fromLatin1(UpdatePrivateKeyFile)), pair.PrivatePem, QFile::ReadOwner | QFile::WriteOwner);
    writeNew(dir.filePath(QString::fromLatin1(UpdatePublicKeyFile)), pair.PublicPem, everyone);
    // The text file holds one line ending in a newline, ready to paste into the web settings.
    writeNew(dir.filePath(QString::fromLatin1(UpdatePublicKeyText)),
             "Web.UpdatePublicKey=" + pair.PublicBase64.toLatin1() + '\n', everyone);
    return pair.PublicBase64;
}

void SignUpdateInstaller(const QString &installer, const QString &privateKeyFile)
{
    const QByteArray signature = SignUpdate(readAll(installer), readAll(privateKeyFile));
    // QSaveFile writes to a temporary file and replaces the target only on commit(), so a failed
    // signing leaves no partial .sig.
    QSaveFile file(installer + QStringLiteral(".sig"));
    if (!file.open(QIODevice::WriteOnly) || file.write(signature) != signature.size() || !file.commit())
        throw Exception(QStringLiteral("A assinatura \"%1.sig\" não pôde ser gravada: %2").arg(installer, file.errorString()));
}

int RunUpdateKeyCommand(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    const QString command = arguments.value(0);
    const bool keygen = command == QLatin1String("keygen");
    if (!keygen && command != QLatin1String("sign"))
        return -1;
    // keygen takes exactly one argument and sign exactly two. Other counts print the key usage and
    // exit 2, and any failure afterwards exits 1.
    if (arguments.size() != (keygen ? 2 : 3)) {
        err << UpdateKeyUsage;
        return 2;
    }
    try {
        if (keygen) {
            const QString publicKey = WriteUpdateKeyPair(arguments.at(1));
            out << "Par de chaves gravado em " << QDir(arguments.at(1)).absolutePath() << "\n"
                << "Linha para o QuilWeb.properties dos terminais:\n"
                << "Web.UpdatePublicKey=" << publicKey << "\n";
        } else {
            SignUpdateInstaller(arguments.at(1), arguments.at(2));
            out << "Assinatura gravada: " << arguments.at(1) << ".sig\n";
        }
    } catch (const std::exception &e) {
        err << messageOf(e) << "\n";
        return 1;
    }
    return 0;
}

} // namespace quil
