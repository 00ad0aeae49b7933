/*
 * Starts a program detached from this process, and makes a private copy of a file that is to be
 * started. CopyToPrivateFolder creates a 0700 folder under the parent, named PrivatePrefix plus
 * mkdtemp's suffix, and copies the file into it through descriptors that refuse symbolic links; on
 * any failure it deletes the folder. RemovePrivateFolders later deletes every folder of the parent
 * with that prefix. StartDetachedProcess adds owner read and execute permission when either is
 * missing, then launches the program with its own folder as the working directory.
 */
#include "platform/process_launcher.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quil {

namespace {

// The folders' names start with this; the rest is mkdtemp's.
const char PrivatePrefix[] = ".instalacao-";

// Reads errno, so it must be called right after the failing system call, before anything else can
// change errno.
QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Closes a descriptor when it goes out of scope.
struct Descriptor {
    explicit Descriptor(int value) : fd(value) {}
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int fd;
};

// Reads until read returns 0 (end of file), retrying any call interrupted by a signal.
void copyBytes(int from, int to)
{
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(from, buffer, sizeof buffer);
        if (got == 0)
            return;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw EProcessLauncherException(QStringLiteral("leitura: %1").arg(systemError()));
        }
        // A short write is resumed from where it stopped: if 40000 of 65536 bytes were written,
        // the next write starts at offset 40000 with 25536 bytes.
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(to, buffer + done, size_t(got - done));
            if (put < 0) {
                if (errno == EINTR)
                    continue;
                throw EProcessLauncherException(QStringLiteral("gravação: %1").arg(systemError()));
            }
            done += put;
        }
    }
}

} // namespace

void StartDetachedProcess(const QString &program, const QStringList &arguments)
{
    const QFileInfo info(program);
    if (!info.isFile())
        throw EProcessLauncherException(QStringLiteral("O programa \"%1\" não foi localizado.").arg(program));
    // Both bits are required; when either is missing, both are added on top of the file's existing
    // permissions.
    const QFile::Permissions executable = QFile::ExeOwner | QFile::ReadOwner;
    if ((info.permissions() & executable) != executable
        && !QFile::setPermissions(program, info.permissions() | executable))
        throw EProcessLauncherException(QStringLiteral("O programa \"%1\" não pôde ser marcado como executável.").arg(program));

    QProcess process;
    process.setProgram(info.absoluteFilePath());
    process.setArguments(arguments);
    process.setWorkingDirectory(info.absolutePath());
    if (!process.startDetached())
        throw EProcessLauncherException(
            QStringLiteral("O programa \"%1\" não pôde ser iniciado: %2").arg(program, process.errorString()));
}


QString CopyToPrivateFolder(const QString &file, const QString &parent)
{
    const auto failed = [&](const QString &reason) {
        return EProcessLauncherException(
            QStringLiteral("O programa \"%1\" não pôde ser copiado para uma pasta reservada: %2").arg(file, reason));
    };
    // With parent /tmp the template is /tmp/.instalacao-XXXXXX; mkdtemp replaces the six X
    // characters in place in this buffer, which is why it is a mutable QByteArray.
    QByteArray folderTemplate = QFile::encodeName(QDir(parent).filePath(QLatin1String(PrivatePrefix) + QStringLiteral("XXXXXX")));
    // mkdtemp makes the folder 0700, whatever the umask.
    if (!::mkdtemp(folderTemplate.data()))
        throw failed(systemError());
    const QString folder = QFile::decodeName(folderTemplate);
    const QString copy = QDir(folder).filePath(QFileInfo(file).fileName());
    try {
        // O_NOFOLLOW makes the open fail if the file is a symbolic link, so a link cannot redirect
        // the copy to another file.
        const Descriptor from(::open(QFile::encodeName(file).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (from.fd < 0)
            throw failed(systemError());
        struct stat info {};
        if (::fstat(from.fd, &info) != 0 || !S_ISREG(info.st_mode))
            throw failed(QStringLiteral("não é um arquivo"));
        // O_EXCL makes the open fail unless this call creates the file, so nothing already in the
        // folder is reused; S_IRWXU asks for owner-only access.
        const Descriptor to(::open(QFile::encodeName(copy).constData(),
                                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRWXU));
        if (to.fd < 0)
            throw failed(systemError());
        try {
            copyBytes(from.fd, to.fd);
        } catch (const EProcessLauncherException &e) {
            throw failed(e.message());
        }
        // fsync makes sure the copied bytes reach the disk before the path is handed back to be
        // started.
        if (::fsync(to.fd) != 0)
            throw failed(systemError());
    } catch (...) {
        // The descriptors were closed when the try block's scope ended, so the folder and its
        // partial copy can be removed before the error is rethrown.
        QDir(folder).removeRecursively();
        throw;
    }
    return copy;
}

void RemovePrivateFolders(const QString &parent)
{
    const QDir dir(parent);
    // NoSymLinks keeps a symbolic link named with the prefix from being followed and its target's
    // contents removed.
    const QStringList names =
        dir.entryList({QLatin1String(PrivatePrefix) + u'*'}, QDir::Dirs | QDir::Hidden | QDir::NoSymLinks);
    for (const QString &name : names)
        QDir(dir.filePath(name)).removeRecursively();
}

} // namespace quil
