/*
 * Updates the terminal installed in a folder from outside its windows. The folder's web service is
 * asked for the newest published version, which is compared with the running executable's file
 * version. A newer one is downloaded into the folder's Temp directory, checked against the
 * signature that came with the download and the folder's public key, then handed to the installer.
 * FolderSettings points the application directory at the folder and clears the cached web settings
 * for the length of the run, so every setting update() reads comes from that folder.
 */
#include "tools/folder_update.h"

#include "base/app_paths.h"
#include "base/exception.h"
#include "shell/helpful.h"
#include "update/update_downloader.h"
#include "update/update_signature.h"
#include "update/update_spool.h"
#include "web/config.h"
#include "web/resource.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace quil {

namespace {

// The folder's web settings are read for this run only.
class FolderSettings {
public:
    // m_dir is built before the body runs, so the directory already points at the folder when the
    // cache is cleared; on the way out the cache is cleared first, and the directory goes back
    // only afterwards, when m_dir is destroyed.
    explicit FolderSettings(const QString &folder) : m_dir(folder) { TWebConfig::SetInstance(std::nullopt); }
    ~FolderSettings() { TWebConfig::SetInstance(std::nullopt); }
    FolderSettings(const FolderSettings &) = delete;
    FolderSettings &operator=(const FolderSettings &) = delete;

private:
    ScopedAppDir m_dir;
};

// Answers 0 when nothing is published or nothing newer is, and 1 for an invalid publication, an
// unfinished download or a bad signature; exceptions pass on to RunFolderUpdate.
int update(QTextStream &out)
{
    const QString running = FileVersionString(QCoreApplication::applicationFilePath());
    out << "Versão instalada: " << running << "\n";
    const std::optional<TVersaoDTO> versao = VersaoResource()->FindUltimaVersao(TQuilAplicacao::appTicket);
    if (!versao) {
        out << "O serviço web não publica nenhuma versão.\n";
        return 0;
    }
    static const QRegularExpression fourNumbers(QStringLiteral("^\\d{1,5}\\.\\d{1,5}\\.\\d{1,5}\\.\\d{1,5}$"));
    if (!fourNumbers.match(versao->versao).hasMatch() || versao->link.trimmed().isEmpty()) {
        out << "FALHA A versão publicada \"" << versao->versao << "\" não é válida ou não tem o endereço do instalador.\n";
        return 1;
    }
    out << "Versão publicada: " << versao->versao << "\n";
    // Only a comparison result of 1 goes on to the download; any other result, such as for an
    // equal version, ends with 0.
    if (CompareVersion(versao->versao, running) != 1) {
        out << "Nenhuma atualização a instalar.\n";
        return 0;
    }

    const QByteArray key = DecodeUpdatePublicKey(TWebConfig::Instance().UpdatePublicKey);
    const QString target = AppPaths::file(QStringLiteral("Temp/ApplicationUpdateInstaller.exe"));
    if (!QDir().mkpath(QFileInfo(target).absolutePath()))
        throw Exception(QStringLiteral("A pasta \"%1\" não pôde ser criada.").arg(QFileInfo(target).absolutePath()));
    QFile::remove(target);
    out << "Baixando " << versao->link.trimmed() << " ...\n";
    out.flush();
    TUpdateDownloadResult result;
    {
        TUpdateDownloader downloader;
        // The local event loop holds this function until Finished stores the result and quits it;
        // the block ends the downloader before its result is looked at.
        QEventLoop loop;
        IUpdateDownloader::Events events;
        events.Finished = [&](const TUpdateDownloadResult &finished) {
            result = finished;
            loop.quit();
        };
        downloader.Start(versao->link.trimmed(), target, std::move(events));
        loop.exec();
    }
    if (result.kind != TUpdateDownloadResult::Complete) {
        out << "FALHA O download não foi concluído: " << result.error << "\n";
        return 1;
    }
    // A missing signature and a mismatch both delete the file, so no unverified installer stays in
    // Temp.
    if (!result.signature || !VerifyUpdateFile(target, *result.signature, key)) {
        QFile::remove(target);
        out << "FALHA A assinatura do instalador "
            << (result.signature ? QStringLiteral("não confere com Web.UpdatePublicKey") : QStringLiteral("não foi encontrada"))
            << "; o arquivo baixado foi apagado.\n";
        return 1;
    }
    out << "Assinatura verificada.\n";
    StartUpdateInstaller(target, *result.signature);
    if (IsDebianPackage(target))
        out << "Pacote entregue ao instalador do sistema: "
            << QDir(UpdateSpool::dir()).filePath(QString::fromLatin1(UpdateSpool::PackageName)) << "\n";
    else
        out << "Instalador iniciado.\n";
    return 0;
}

} // namespace

int RunFolderUpdate(const QString &folder, QTextStream &out)
{
    const QString path = QDir(folder).absolutePath();
    if (!QFileInfo(path).isDir()) {
        out << "FALHA A pasta " << path << " não existe.\n";
        return 1;
    }
    out << "Atualização do terminal da pasta " << path << "\n";
    FolderSettings settings(path);
    try {
        return update(out);
    } catch (const std::exception &e) {
        out << "FALHA " << messageOf(e) << "\n";
        return 1;
    }
}

} // namespace quil
