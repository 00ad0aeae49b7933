/*
 * Lets the operator point the terminal at the server's database file, test a connection to it and
 * save the path. IsConfigured is the entry point: it first tries the stored path without showing
 * anything, and opens the window only when there is no settings file or that test fails. In the
 * window, the path is picked or typed, checked with BtnChecar and saved with BtnConcluir.
 * testConnection serves both routes: it records a success in m_connected and the last failure in
 * m_failure, which IsConfigured reads after the window closes.
 */
#include "server/database_config_view.h"

#include "base/log.h"
#include "base/message_context.h"
#include "base/sql_connection.h"
#include "server/firebird_backend.h"
#include "server/server_config.h"
#include "server/server_database.h"
#include "shell/properties_file.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>

namespace quil {

namespace {

// Tahoma is tried first and DejaVu Sans is used where Tahoma is not installed; the pixel size
// keeps the layout's fixed geometry independent of screen DPI.
QFont boldFont(int pixels, bool tahoma = false)
{
    QFont font = QApplication::font();
    if (tahoma)
        font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans")});
    font.setPixelSize(pixels);
    font.setBold(true);
    return font;
}

} // namespace

TServerDatabaseConfigView::TServerDatabaseConfigView(QWidget *parent)
    : TTicketBaseModalView(parent)
{
    setWindowTitle(QStringLiteral("Quil | Servidor Local | Configuração da Conexão com o Banco de Dados"));
    setWindowFlag(Qt::Tool);
    // The three panels below split this fixed height: header 78 px, footer 69 px, and the body the
    // remaining 323 - 78 - 69 = 176 px.
    setFixedSize(913, 323);
    setFont(boldFont(19));

    auto *header = new QWidget(this);
    header->setGeometry(0, 0, 913, 78);
    header->setAutoFillBackground(true);
    header->setBackgroundRole(QPalette::Base);
    auto *picture = new QLabel(header);
    picture->setGeometry(4, 4, 93, 70);
    picture->setAlignment(Qt::AlignCenter);
    picture->setPixmap(style()->standardIcon(QStyle::SP_DriveNetIcon).pixmap(64, 64));
    auto *title = new QLabel(QStringLiteral("Conexão com o Banco de Dados do Servidor Local"), header);
    title->setFont(boldFont(21, true));
    title->setGeometry(104, 8, 800, 30);
    auto *subtitle = new QLabel(QStringLiteral("Configuração"), header);
    subtitle->setFont(boldFont(21, true));
    subtitle->setGeometry(104, 40, 800, 30);

    auto *body = new QWidget(this);
    body->setGeometry(0, 78, 913, 323 - 78 - 69);
    auto *pathLabel = new QLabel(QStringLiteral("Caminho Completo do Banco de Dados:"), body);
    pathLabel->setGeometry(7, 12, 600, 26);
    EdtDatabase = new QLineEdit(body);
    EdtDatabase->setObjectName(QStringLiteral("EdtDatabase"));
    EdtDatabase->setGeometry(7, 40, 791, 31);
    QFont field = boldFont(19, true);
    field.setBold(false);
    EdtDatabase->setFont(field);
    BtnLocalizar = new QPushButton(body);
    BtnLocalizar->setObjectName(QStringLiteral("BtnLocalizar"));
    BtnLocalizar->setGeometry(804, 24, 92, 47);
    BtnLocalizar->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    BtnLocalizar->setIconSize(QSize(32, 32));
    BtnLocalizar->setToolTip(QStringLiteral("Localizar o arquivo"));
    BtnChecar = new QPushButton(QStringLiteral("Checar Conexão"), body);
    BtnChecar->setObjectName(QStringLiteral("BtnChecar"));
    BtnChecar->setGeometry(652, 83, 244, 60);
    BtnCancelar = new QPushButton(QStringLiteral("Cancelar Configuração"), body);
    BtnCancelar->setObjectName(QStringLiteral("BtnCancelar"));
    BtnCancelar->setGeometry(367, 83, 279, 60);

    auto *footer = new QWidget(this);
    footer->setGeometry(0, 323 - 69, 913, 69);
    BtnConcluir = new QPushButton(QStringLiteral("Concluir Configuração"), footer);
    BtnConcluir->setObjectName(QStringLiteral("BtnConcluir"));
    // 913 - 292 - 17 = 604, so the button's right edge sits 17 px in from the window's right edge.
    BtnConcluir->setGeometry(913 - 292 - 17, 7, 292, 55);

    // With auto-default off, pressing Enter in the path field does not click whichever button last
    // had focus.
    for (QPushButton *button : {BtnLocalizar, BtnChecar, BtnCancelar, BtnConcluir})
        button->setAutoDefault(false);
    connect(BtnLocalizar, &QPushButton::clicked, this, [this] { BtnLocalizarClick(); });
    connect(BtnChecar, &QPushButton::clicked, this, [this] { BtnChecarClick(); });
    connect(BtnCancelar, &QPushButton::clicked, this, [this] { BtnCancelarClick(); });
    connect(BtnConcluir, &QPushButton::clicked, this, [this] { BtnConcluirClick(); });
}

void TServerDatabaseConfigView::showEvent(QShowEvent *event)
{
    TTicketBaseModalView::showEvent(event);
    // Focus goes to the path each time the window appears, so the operator can type without
    // clicking first.
    EdtDatabase->setFocus();
}

// The backend is built from the saved settings with only the database path replaced, so a check
// tests the current login against an unsaved path. A failure leaves m_connected as it was: a later
// failed check does not undo an earlier success.
bool TServerDatabaseConfigView::testConnection(const QString &path)
{
    try {
        // The login of the settings file as it is now; the path is the one under test.
        const TServerConfig config = TServerConfig::Load(TServerConfig::FilePath());
        SqlConnection connection(NewServerBackend(config, path));
        connection.connect();
        connection.disconnect();
        m_connected = true;
        return true;
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("TServerDatabaseConfigView.testConnection: ") + messageOf(e));
        // Each failure overwrites the previous one, so only the latest path and reason are kept
        // for IsConfigured's `why`.
        m_failure = path + QStringLiteral(": ") + messageOf(e);
        return false;
    }
}

bool TServerDatabaseConfigView::IsConfigured(QString *why)
{
    bool result = false;
    try {
        // The view is built even on the silent route, because the silent test uses its
        // testConnection and its m_failure.
        TServerDatabaseConfigView view;
        // Without a settings file, result stays false and the window opens straight away.
        if (PropertiesFile::exists(TServerConfig::FilePath()))
            result = view.testConnection(TServerConfig::Load(TServerConfig::FilePath()).Database);
        if (!result) {
            // exec blocks until BtnConcluirClick accepts or Cancelar rejects; either way the
            // answer is read from Connected(), not from exec's return value.
            view.exec();
            result = view.Connected();
        }
        // `why` is set even when no check ever failed; m_failure is then empty.
        if (!result && why)
            *why = view.m_failure;
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("TServerDatabaseConfigView.IsConfigured: ") + messageOf(e));
    }
    return result;
}

void TServerDatabaseConfigView::BtnLocalizarClick()
{
    QFileDialog chooser(this, QStringLiteral("Localize o Arquivo de Banco de Dados"));
    chooser.setObjectName(QStringLiteral("OpdDatabase"));
    chooser.setOption(QFileDialog::DontUseNativeDialog);
    chooser.setFileMode(QFileDialog::ExistingFile);
    chooser.setAcceptMode(QFileDialog::AcceptOpen);
    // Linux file names are case-sensitive: both spellings of the extension.
    chooser.setNameFilter(QStringLiteral("Arquivo de Banco de Dados (*.FDB *.fdb)"));
    chooser.setSizeGripEnabled(true);
    if (chooser.exec() != QDialog::Accepted)
        return;
    // value(0) returns an empty string when nothing was selected, so the field is then left as it
    // was.
    const QString chosen = chooser.selectedFiles().value(0);
    if (!chosen.isEmpty())
        EdtDatabase->setText(chosen);
}

void TServerDatabaseConfigView::BtnChecarClick()
{
    // An empty path is refused before any connection is tried.
    if (EdtDatabase->text().isEmpty()) {
        MessageContext::Show(QStringLiteral("Você deve informar o caminho completo do banco de dados!"), svWarn);
        return;
    }
    if (testConnection(EdtDatabase->text()))
        MessageContext::Show(QStringLiteral("Conexão com o banco de dados realizada com sucesso!"), svInfo);
    else
        MessageContext::Show(QStringLiteral("Não foi possível fazer uma conexão com o banco de dados!"), svError);
}

void TServerDatabaseConfigView::BtnConcluirClick()
{
    // Any successful check since the window opened is enough, even one made on a different path
    // than the one now in the field.
    if (!m_connected) {
        MessageContext::Show(QStringLiteral("Você deve primeiro checar a conexão com o banco de dados!"), svWarn);
        return;
    }
    try {
        // Only Server.Database is set on the loaded file before it is saved. On any failure the
        // window stays open, so the operator can try again.
        PropertiesFile file = PropertiesFile::load(TServerConfig::FilePath());
        file.setValue(QStringLiteral("Server.Database"), EdtDatabase->text());
        file.save();
    } catch (const std::exception &e) {
        MessageContext::Show(messageOf(e), svError);
        return;
    }
    MessageContext::Show(QStringLiteral("Configuração realizada com sucesso!"), svInfo);
    accept();
}

void TServerDatabaseConfigView::BtnCancelarClick()
{
    Cancelar();
}

void TServerDatabaseConfigView::Cancelar()
{
    // reNo is the default answer; only an explicit yes closes the window as Rejected.
    if (MessageContext::Question(QStringLiteral("Tem certeza que deseja cancelar a configuração?"), reNo) == reYes)
        done(Rejected);
}

} // namespace quil
