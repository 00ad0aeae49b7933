// The setup dialog of the server database, offscreen, against real Firebird files.
#include "server/database_config_view.h"
#include "server/server_fixture.h"
#include "support/recording_appender.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include "shell/properties_file.h"

namespace quil::test {
namespace {

// Runs on the ServerStoreTest fixture, which supplies the terminal folder and a database at
// databasePath() that opens.
class DatabaseConfigViewTest : public ServerStoreTest {
protected:
    // Records every message the code shows and answers its questions with those queued by
    // answerNext, in order.
    RecordingAppender messages;

    // Runs `act` on the dialog the code under test shows modally.
    template <class View = QDialog>
    static void whenShown(std::function<void(View &)> act)
    {
        // A zero timer fires only once an event loop runs, here the modal loop of the dialog the
        // code under test opens. act is captured by value because whenShown has returned by then.
        QTimer::singleShot(0, [act] {
            auto *view = qobject_cast<View *>(QApplication::activeModalWidget());
            // qobject_cast yields null when no modal widget is active or it is not a View, and the
            // test is failed.
            if (!view) {
                ADD_FAILURE() << "no dialog was shown";
                return;
            }
            act(*view);
        });
    }
    QString storedPath() const
    {
        return PropertiesFile::load(terminal.file("QuilServer.properties")).value("Server.Database");
    }
};

// The fixture's stored path opens, so IsConfigured returns true without showing the dialog or any
// message.
TEST_F(DatabaseConfigViewTest, AStoredPathThatOpensNeedsNoWindow)
{
    EXPECT_TRUE(TServerDatabaseConfigView::IsConfigured());
    EXPECT_TRUE(messages.messages().isEmpty());
}

// Without QuilServer.properties the dialog is shown. After a good check, a Cancel confirmed with
// Yes still counts as configured, yet no settings file is written.
TEST_F(DatabaseConfigViewTest, WithoutSettingsTheWindowShowsAndCancellingAfterAGoodCheckCounts)
{
    QFile::remove(terminal.file("QuilServer.properties"));
    messages.answerNext(reYes);
    whenShown<TServerDatabaseConfigView>([this](TServerDatabaseConfigView &view) {
        EXPECT_FALSE(view.Connected());
        view.EdtDatabase->setText(databasePath());
        view.BtnChecar->click();
        view.BtnCancelar->click();
    });
    EXPECT_TRUE(TServerDatabaseConfigView::IsConfigured());
    EXPECT_EQ(messages.texts(), (QStringList{"Conexão com o banco de dados realizada com sucesso!"}));
    ASSERT_EQ(messages.questions().size(), 1);
    EXPECT_EQ(messages.questions().first().Text, "Tem certeza que deseja cancelar a configuração?");
    EXPECT_FALSE(QFile::exists(terminal.file("QuilServer.properties")));
}

// Esc and the window system's close request are the same cancel: the question first, and
// the window stays on No.
TEST_F(DatabaseConfigViewTest, EscAndCloseAskBeforeCancelling)
{
    const std::function<void(TServerDatabaseConfigView &)> ways[] = {
        [](TServerDatabaseConfigView &view) { QTest::keyClick(view.EdtDatabase, Qt::Key_Escape); },
        [](TServerDatabaseConfigView &view) { view.close(); },
    };
    // messages is cleared on each pass, so the two questions counted belong to this way. No keeps
    // the window, Yes rejects it, and No holds the default focus.
    for (const auto &leave : ways) {
        messages.clear();
        TServerDatabaseConfigView view;
        view.show();
        messages.answerNext(reNo);
        leave(view);
        EXPECT_TRUE(view.isVisible()) << "No keeps the window open";
        messages.answerNext(reYes);
        leave(view);
        EXPECT_FALSE(view.isVisible());
        EXPECT_EQ(view.result(), QDialog::Rejected);
        ASSERT_EQ(messages.questions().size(), 2);
        EXPECT_EQ(messages.questions().last().Text, "Tem certeza que deseja cancelar a configuração?");
        EXPECT_EQ(messages.questions().last().DefaultFocus, reNo);
    }
}

TEST_F(DatabaseConfigViewTest, ConcludingStoresTheTypedPathOnceAnyCheckSucceeded)
{
    // The file has a comment line, CRLF endings and a wrong path; concluding must replace only the
    // Database value.
    terminal.write("QuilServer.properties", "// servidor do evento\r\nServer.Database=/nao/existe.fdb\r\nServer.User=SYSDBA\r\n");
    whenShown<TServerDatabaseConfigView>([this](TServerDatabaseConfigView &view) {
        // The clicks give the five messages in order: empty field, concluding before any check, a
        // missing file (the error at index 2), a good check, then success. The path stored is the
        // one typed after the good check, not the checked one.
        view.BtnChecar->click(); // empty field
        view.BtnConcluir->click(); // nothing checked yet
        view.EdtDatabase->setText(terminal.file("nada.fdb"));
        view.BtnChecar->click();
        view.EdtDatabase->setText(databasePath());
        view.BtnChecar->click();
        view.EdtDatabase->setText("/outro/caminho.fdb");
        view.BtnConcluir->click();
        EXPECT_FALSE(view.isVisible());
    });
    EXPECT_TRUE(TServerDatabaseConfigView::IsConfigured());
    EXPECT_EQ(messages.texts(), (QStringList{"Você deve informar o caminho completo do banco de dados!",
                                             "Você deve primeiro checar a conexão com o banco de dados!",
                                             "Não foi possível fazer uma conexão com o banco de dados!",
                                             "Conexão com o banco de dados realizada com sucesso!",
                                             "Configuração realizada com sucesso!"}));
    EXPECT_EQ(messages.messages().at(2).Severity, svError);
    EXPECT_EQ(storedPath(), "/outro/caminho.fdb");
    EXPECT_EQ(terminal.read("QuilServer.properties"),
              "// servidor do evento\r\nServer.Database=/outro/caminho.fdb\r\nServer.User=SYSDBA\r\n");
}

TEST_F(DatabaseConfigViewTest, ConcludingWithoutASettingsFileKeepsTheWindowOpen)
{
    // Checked before show(), so no modal loop runs. With the file removed, Concluir reports an
    // error, keeps the window open and creates no file.
    TServerDatabaseConfigView view;
    QFile::remove(terminal.file("QuilServer.properties"));
    view.EdtDatabase->setText(databasePath());
    view.BtnChecar->click();
    view.show();
    view.BtnConcluir->click();
    EXPECT_TRUE(view.isVisible());
    EXPECT_EQ(messages.messages().last().Severity, svError);
    EXPECT_FALSE(QFile::exists(terminal.file("QuilServer.properties")));
}

TEST_F(DatabaseConfigViewTest, TheFileChooserFillsThePathOnlyWhenAFileIsChosen)
{
    TServerDatabaseConfigView view;
    view.EdtDatabase->setText("antes.fdb");
    // The first chooser is rejected and the field keeps antes.fdb. The second accepts
    // databasePath() through its accept slot, and the field takes it.
    whenShown<QFileDialog>([](QFileDialog &chooser) {
        EXPECT_EQ(chooser.windowTitle(), "Localize o Arquivo de Banco de Dados");
        EXPECT_EQ(chooser.nameFilters(), QStringList{"Arquivo de Banco de Dados (*.FDB *.fdb)"});
        chooser.reject();
    });
    view.BtnLocalizar->click();
    EXPECT_EQ(view.EdtDatabase->text(), "antes.fdb");

    whenShown<QFileDialog>([this](QFileDialog &chooser) {
        chooser.setDirectory(terminal.dir());
        chooser.selectFile(databasePath());
        QMetaObject::invokeMethod(&chooser, "accept");
    });
    view.BtnLocalizar->click();
    EXPECT_EQ(view.EdtDatabase->text(), databasePath());
}

} // namespace
} // namespace quil::test
