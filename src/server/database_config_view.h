#pragma once

#include "base/ticket_modal_view.h"

#include <QString>

class QLineEdit;
class QPushButton;

namespace quil {

// Finds and tests the server database before a synchronisation: silently with the path
// of QuilServer.properties, and otherwise with the operator, who picks the file, checks
// the connection and stores the path.
class TServerDatabaseConfigView : public TTicketBaseModalView {
    Q_OBJECT
public:
    explicit TServerDatabaseConfigView(QWidget *parent = nullptr);

    // True when the server database can be reached: the stored path opens (the window is
    // never shown), or the operator checked a connection in the window. Never throws. When
    // false, `why` gets the last failure (the path and the reason), if there was one.
    static bool IsConfigured(QString *why = nullptr);

    // Set by the first successful check, never cleared while the window exists.
    bool Connected() const { return m_connected; }

    void BtnLocalizarClick();
    void BtnChecarClick();
    void BtnConcluirClick();
    void BtnCancelarClick();

    QLineEdit *EdtDatabase;
    QPushButton *BtnLocalizar;
    QPushButton *BtnChecar;
    QPushButton *BtnCancelar;
    QPushButton *BtnConcluir;

protected:
    void showEvent(QShowEvent *event) override;
    // Esc and a close request ask the same question as "Cancelar Configuração".
    void Cancelar() override;

private:
    // Opens and closes a connection of its own to the path; no error escapes.
    bool testConnection(const QString &path);

    bool m_connected = false;
    QString m_failure;
};

} // namespace quil
