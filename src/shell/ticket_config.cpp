/*
 * Turns QuilTicket.properties into one TTicketConfig for the whole process. The file is loaded,
 * any missing "Ticket." defaults are appended and saved, and the object is built from that
 * in-memory file. A field is overwritten only when its entry has a non-empty value, so unset
 * entries keep empty strings or zero margins. The object lives in a function-local unique_ptr that
 * TicketConfig fills on first use and ResetTicketConfig empties.
 */
#include "shell/ticket_config.h"

#include "base/app_paths.h"
#include "base/exception.h"
#include "base/log.h"
#include "base/message_context.h"
#include "shell/properties_file.h"

#include <memory>

namespace quil {

namespace {

QString key(const char *item)
{
    // For example, "Printer" becomes "Ticket.Printer".
    return QStringLiteral("Ticket.") + QLatin1String(item);
}

void readText(const PropertiesFile &file, const char *item, QString &field)
{
    const QString value = file.value(key(item));
    if (!value.isEmpty())
        field = value;
}

void readInteger(const PropertiesFile &file, const char *item, int &field)
{
    const QString value = file.value(key(item));
    // Blanks are trimmed first, so " 5 " gives 5, while "5mm" gives 0.
    if (!value.isEmpty())
        field = value.trimmed().toInt(); // 0 when not a number
}

bool switchIs(const QString &value, const char *expected)
{
    // Blanks and letter case are ignored, so " web " matches "WEB"; an empty field matches
    // nothing.
    return value.trimmed().toUpper() == QLatin1String(expected);
}

std::unique_ptr<TTicketConfig> &instance()
{
    static std::unique_ptr<TTicketConfig> config;
    return config;
}

} // namespace

TTicketConfig::TTicketConfig(const PropertiesFile &file)
{
    readText(file, "Printer", m_printer);
    readText(file, "StatusBar", m_statusBar);
    readText(file, "WebSite", m_webSite);
    readText(file, "LinkContato", m_linkContato);
    readText(file, "AppName", m_appName);
    readText(file, "AppLogo", m_appLogo);
    readText(file, "Comprovante", m_comprovante);
    readText(file, "Conexao", m_conexao);
    readText(file, "ImpressaoDesabilitada", m_impressaoDesabilitada);
    readText(file, "FechamentoImpressaoJatoTinta", m_fechamentoImpressaoJatoTinta);
    readInteger(file, "MargemTopo", m_margemTopo);
    readInteger(file, "MargemBase", m_margemBase);
    readInteger(file, "MargemEsquerda", m_margemEsquerda);
    readInteger(file, "MargemDireita", m_margemDireita);
}

bool TTicketConfig::IsWebConnection() const { return switchIs(m_conexao, "WEB"); }
// Any Conexao other than WEB counts as a server connection, an empty one included.
bool TTicketConfig::IsServerConnection() const { return !IsWebConnection(); }
bool TTicketConfig::IsDisabledPrinting() const { return switchIs(m_impressaoDesabilitada, "SIM"); }
bool TTicketConfig::IsFechamentoImpressaoJatoTinta() const { return switchIs(m_fechamentoImpressaoJatoTinta, "SIM"); }

namespace {

// The file with the missing default entries appended; true when it appended any.
bool appendDefaults(PropertiesFile &file)
{
    static const char *const defaults[] = {
        "Ticket.Comprovante=Sim",
        "Ticket.Conexao=Server",
        "Ticket.ImpressaoDesabilitada=Nao",
        "Ticket.FechamentoImpressaoJatoTinta=Nao",
        "Ticket.MargemTopo=1",
        "Ticket.MargemBase=1",
        "Ticket.MargemEsquerda=5",
        "Ticket.MargemDireita=6",
    };
    bool appended = false;
    for (const char *entry : defaults) {
        const QString line = QLatin1String(entry);
        // The search text is the entry up to and including "=", for example "Ticket.MargemTopo=";
        // text() includes lines appended in earlier passes of this loop.
        if (!file.text().contains(line.left(line.indexOf(u'=') + 1))) {
            file.appendLine(line);
            appended = true;
        }
    }
    return appended;
}

PropertiesFile loadSettings()
{
    // load throws when the file is missing, so neither caller ever creates the settings file.
    return PropertiesFile::load(AppPaths::file(QLatin1String(TTicketConfig::FileName)));
}

} // namespace

void EnsureTicketDefaults()
{
    PropertiesFile file = loadSettings();
    if (appendDefaults(file))
        file.save();
}

const TTicketConfig &TicketConfig()
{
    std::unique_ptr<TTicketConfig> &config = instance();
    if (!config) {
        PropertiesFile file = loadSettings();
        if (appendDefaults(file)) {
            try {
                file.save();
            } catch (const Exception &e) {
                // The file on disk stays as it was; this run goes on with what it read and the
                // defaults, and the next start tries again.
                Log::error(e.message());
                try {
                    MessageContext::Show(e.message(), svError);
                } catch (const EMessageContextException &) {
                    // no message boxes in this process: the log has it
                }
            }
        }
        // The object is built from the in-memory file that already has the defaults, so they are
        // in effect even when the save above failed.
        config = std::make_unique<TTicketConfig>(file);
    }
    return *config;
}

void ResetTicketConfig()
{
    // References returned by earlier TicketConfig() calls must not be used after this.
    instance().reset();
}

} // namespace quil
