/*
 * Hands a verified Debian package and its signature to the system through a spool folder, or
 * starts any other installer directly. The folder comes from a function-local static: setDir
 * overrides it, and dir reads it, falling back to DefaultDir while it is empty. writeInto writes a
 * hidden .part file, flushes and fsyncs it, then renames it over the final name, so the final name
 * only ever refers to a complete file. SpoolUpdatePackage calls writeInto twice, once for the
 * signature bytes and once to copy the package.
 */
#include "update/update_spool.h"

#include "platform/process_launcher.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace quil {

namespace {

QString &overridden()
{
    // Empty means no override, so setDir with an empty string restores DefaultDir.
    static QString dir;
    return dir;
}

// Writes `bytes` (or the contents of `from`) to a hidden file of the spool and renames it to
// `name` once it is flushed to disk.
void writeInto(const QString &name, const QByteArray &bytes, const QString &from = {})
{
    const QDir spool(UpdateSpool::dir());
    const QString final = spool.filePath(name);
    // For the name "quil-ticket.deb" the partial file is ".quil-ticket.deb.part" in the same
    // folder. The dot hides it, and staying on the same filesystem lets rename replace the final
    // file in one step.
    const QString partial = spool.filePath(QLatin1Char('.') + name + QStringLiteral(".part"));
    // Each failure deletes the partial file and returns the exception rather than throwing it,
    // which is why each call site writes throw failed(...).
    const auto failed = [&](const QString &why) {
        QFile::remove(partial);
        return EUpdateSpoolException(
            QStringLiteral("A atualização não pôde ser entregue ao instalador do sistema (%1): %2").arg(final, why));
    };
    // A partial file left over from an interrupted run is removed first, because NewOnly refuses
    // to open an existing file.
    QFile::remove(partial);
    QFile out(partial);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw failed(out.errorString());
    // The permissions are 0644: everyone may read, and only the owner writes.
    out.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    if (from.isEmpty()) {
        if (out.write(bytes) != bytes.size())
            throw failed(out.errorString());
    } else {
        QFile in(from);
        if (!in.open(QIODevice::ReadOnly))
            throw failed(in.errorString());
        QByteArray chunk;
        // Copies in 1 MiB chunks. An empty read ends the loop both at end of file and on an error,
        // so the error state is checked after the loop.
        while (!(chunk = in.read(1 << 20)).isEmpty()) {
            if (out.write(chunk) != chunk.size())
                throw failed(out.errorString());
        }
        if (in.error() != QFileDevice::NoError)
            throw failed(in.errorString());
    }
    // fsync comes before the rename; without it, a crash could leave the final name on a file
    // whose data never reached the disk.
    if (!out.flush() || ::fsync(out.handle()) != 0)
        throw failed(out.errorString());
    out.close();
    // On POSIX, rename replaces an existing file of that name in one step, so the watcher sees
    // either the old file or the new one; errno carries the reason for a failure.
    if (std::rename(QFile::encodeName(partial).constData(), QFile::encodeName(final).constData()) != 0)
        throw failed(QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace

QString UpdateSpool::dir()
{
    return overridden().isEmpty() ? QString::fromLatin1(DefaultDir) : overridden();
}

void UpdateSpool::setDir(const QString &dir)
{
    overridden() = dir;
}

// A file that cannot be opened counts as no package, and so does one shorter than 21 bytes,
// because the second startsWith fails on the short buffer.
bool IsDebianPackage(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // The global header, then the first member's 16-character name field.
    const QByteArray head = file.read(8 + 16);
    return head.startsWith("!<arch>\n") && head.mid(8).startsWith("debian-binary");
}

void SpoolUpdatePackage(const QString &package, const QByteArray &signature)
{
    // Checked before anything is written: without the folder, writeInto would fail with a less
    // telling message.
    if (!QFileInfo(UpdateSpool::dir()).isDir())
        throw EUpdateSpoolException(QStringLiteral("A pasta de atualizações do sistema %1 não existe: o pacote quil-ticket "
                                                   "não está instalado neste computador.")
                                        .arg(UpdateSpool::dir()));
    writeInto(QString::fromLatin1(UpdateSpool::SignatureName), signature);
    writeInto(QString::fromLatin1(UpdateSpool::PackageName), {}, package);
}

void StartUpdateInstaller(const QString &installer, const QByteArray &signature)
{
    if (IsDebianPackage(installer))
        SpoolUpdatePackage(installer, signature);
    else
        StartDetachedProcess(installer, {QStringLiteral("/SILENT")});
}

} // namespace quil
