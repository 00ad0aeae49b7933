#include "platform/process_launcher.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace quil {

void StartDetachedProcess(const QString &program, const QStringList &arguments)
{
    const QFileInfo info(program);
    if (!info.isFile())
        throw EProcessLauncherException(QStringLiteral("O programa \"%1\" não foi localizado.").arg(program));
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

} // namespace quil
