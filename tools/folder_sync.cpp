#include "tools/folder_sync.h"

#include "base/app_paths.h"
#include "base/exception.h"
#include "base/message_context.h"
#include "server/server_config.h"
#include "server/server_database.h"
#include "shell/single_instance.h"
#include "shell/ticket_config.h"
#include "ticket/store/ticket_database.h"
#include "ticket/sync/equipamento_download.h"
#include "ticket/sync/sincronizacao.h"
#include "web/config.h"

#include <QDir>
#include <QFileInfo>
#include <memory>

namespace quil {

namespace {

// The terminal's messages as lines of the output.
class OutputAppender : public TQuilBaseMessageAppender {
public:
    explicit OutputAppender(QTextStream &out) : m_out(out) {}

    void Append(const TMessage &message) override
    {
        m_out << message.Text.trimmed() << "\n";
        m_out.flush();
    }

    // Nothing is asked during a synchronisation; a question would get the answer that acts on nothing.
    void Append(TQuestion &question) override { question.Response = reNo; }

    QString GetTitle() const override { return QStringLiteral("Quil | Ticket"); }

private:
    QTextStream &m_out;
};

// What the run changed in the process (the folder, the settings read, the message appender)
// is undone when it ends, whichever way.
class FolderRun {
public:
    explicit FolderRun(const QString &folder, QTextStream &out)
        : m_previous(AppPaths::dir())
    {
        AppPaths::setDir(folder);
        ResetTicketConfig();
        TWebConfig::SetInstance(std::nullopt);
        TServerConfig::SetInstance(std::nullopt);
        MessageContext::RegisterAppender([&out] { return std::make_shared<OutputAppender>(out); });
    }

    ~FolderRun()
    {
        CloseTicketConnection();
        CloseServerConnection();
        MessageContext::RegisterAppender({});
        TWebConfig::SetInstance(std::nullopt);
        TServerConfig::SetInstance(std::nullopt);
        ResetTicketConfig();
        AppPaths::setDir(m_previous);
    }

    FolderRun(const FolderRun &) = delete;
    FolderRun &operator=(const FolderRun &) = delete;

private:
    QString m_previous;
};

} // namespace

int RunFolderSync(const QString &folder, QTextStream &out)
{
    const QString path = QDir(folder).absolutePath();
    if (!QFileInfo::exists(QDir(path).filePath(QStringLiteral("QuilTicket.db")))) {
        out << "ATENÇÃO! A pasta " << path << " não tem o banco do terminal (QuilTicket.db).\n";
        return 1;
    }
    // The terminal holds this lock while it runs on the folder.
    TerminalFolderLock lock(path);
    if (!lock.tryAcquire()) {
        if (!lock.failure().isEmpty())
            out << "ATENÇÃO! " << lock.failure() << "\n";
        else
            out << "ATENÇÃO! O terminal está em uso nesta pasta. Feche-o antes de sincronizar.\n";
        return 1;
    }

    out << "Sincronização da pasta do terminal " << path << "\n";
    out.flush();
    FolderRun run(path, out);
    try {
        TicketEquipamentoDownload::Install();
        TSincronizacaoHost host;
        host.RunBusy = [&out](const std::function<void()> &steps) {
            out << "Sincronizando ... \n";
            out.flush();
            steps();
        };
        return Sincronizar(host) == TSincronizacaoResult::Succeeded ? 0 : 1;
    } catch (const std::exception &e) {
        out << messageOf(e) << "\n";
        return 1;
    }
}

} // namespace quil
