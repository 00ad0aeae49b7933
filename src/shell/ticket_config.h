#pragma once

#include <QString>

namespace quil {

class PropertiesFile;

// The terminal's settings, read once from QuilTicket.properties ("Ticket." + field name).
// Read-only: the program never writes a setting from its user interface.
class TTicketConfig {
public:
    static constexpr const char *FileName = "QuilTicket.properties";

    explicit TTicketConfig(const PropertiesFile &file);

    const QString &Printer() const { return m_printer; }
    const QString &StatusBar() const { return m_statusBar; }
    const QString &WebSite() const { return m_webSite; }
    const QString &LinkContato() const { return m_linkContato; }
    const QString &AppName() const { return m_appName; }
    const QString &AppLogo() const { return m_appLogo; }
    // Receipt switch; its users compare the upper-case form, not trimmed, with "SIM".
    const QString &Comprovante() const { return m_comprovante; }
    const QString &Conexao() const { return m_conexao; }
    const QString &ImpressaoDesabilitada() const { return m_impressaoDesabilitada; }
    const QString &FechamentoImpressaoJatoTinta() const { return m_fechamentoImpressaoJatoTinta; }
    // Margins of the thermal documents in millimetres; 0 when the setting is not a number.
    int MargemTopo() const { return m_margemTopo; }
    int MargemBase() const { return m_margemBase; }
    int MargemEsquerda() const { return m_margemEsquerda; }
    int MargemDireita() const { return m_margemDireita; }

    bool IsWebConnection() const;
    bool IsServerConnection() const;
    bool IsDisabledPrinting() const;
    bool IsFechamentoImpressaoJatoTinta() const;

private:
    QString m_printer;
    QString m_statusBar;
    QString m_webSite;
    QString m_linkContato;
    QString m_appName;
    QString m_appLogo;
    QString m_comprovante;
    QString m_conexao;
    QString m_impressaoDesabilitada;
    QString m_fechamentoImpressaoJatoTinta;
    int m_margemTopo = 0;
    int m_margemBase = 0;
    int m_margemEsquerda = 0;
    int m_margemDireita = 0;
};

// Adds the missing default entries to QuilTicket.properties of the terminal folder and saves
// it when it added any (a complete file is not rewritten). A key counts as present when its
// text followed by "=" appears anywhere in the file (letter case counts, comments included).
// Throws "File <path> not found!", or the save's error (the file then stays as it was).
void EnsureTicketDefaults();

// The process's settings object: created at the first call (after the defaults are added as
// EnsureTicketDefaults does), then the same object for the rest of the run. A save that
// fails is logged and shown as an error, and the run goes on with the values read and the
// defaults.
const TTicketConfig &TicketConfig();

// Forgets the settings object so that the next TicketConfig() reads the file again (tests).
void ResetTicketConfig();

} // namespace quil
