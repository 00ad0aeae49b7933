/*
 * Tests start-up and the main sale window. OpenTicketStoreAtStart must refuse a missing or damaged
 * store with a single error that names the file and the admin command to run, and leave the disk
 * as it was. A store created with the ticket key opens and is upgraded. On the main window,
 * installed sale windows open the event selection on first show. Closing asks for confirmation
 * while a sale or register is open. The reprint command asks for confirmation, then a password,
 * before opening its window.
 */
#include "ticket/sale/sale_shell.h"

#include "sale_windows_fixture.h"
#include "support/temp_terminal.h"
#include "ticket/sale/evento_selecao_view.h"
#include "ticket/sale/reimpressao_view.h"
#include "ticket/sale/senha_view.h"
#include "ticket/sale/venda_view.h"
#include "ticket/store/equipamento.h"
#include "ticket/store/evento.h"
#include "ticket/store/ticket_database.h"

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QMenu>
#include <gtest/gtest.h>

namespace quil {
namespace {

using ShellTest = test::SaleWindowsTest;

TEST(TicketStoreAtStart, OpensTheStoreOrSaysWhatToDo)
{
    const struct {
        const char *name;
        // An empty value means no database file is written.
        QByteArray db; // empty: no file
        QString hint;
    } cases[] = {
        {"missing", {}, QStringLiteral("quil-ticket-admin init")},
        {"damaged", QByteArray(8192, 'x'), QStringLiteral("quil-ticket-admin check")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test::TempTerminal terminal;
        test::RecordingAppender messages;
        terminal.write(QStringLiteral("QuilTicket.properties"), "Ticket.AppName=Teste\r\n");
        // A damaged store is 8 KiB of 'x' bytes, which the open must reject.
        if (!c.db.isEmpty())
            terminal.write(QStringLiteral("QuilTicket.db"), c.db);
        EXPECT_FALSE(OpenTicketStoreAtStart());
        ASSERT_EQ(messages.messages().size(), 1);
        EXPECT_EQ(messages.messages().at(0).Severity, svError);
        const QString text = messages.messages().at(0).Text;
        EXPECT_TRUE(text.startsWith(QStringLiteral("ATENÇÃO! "))) << text.toStdString();
        EXPECT_TRUE(text.contains(terminal.file(QStringLiteral("QuilTicket.db")))) << text.toStdString();
        EXPECT_TRUE(text.contains(c.hint)) << text.toStdString();
        if (!c.db.isEmpty())
            EXPECT_EQ(terminal.read(QStringLiteral("QuilTicket.db")), c.db) << "a bad store is left as it was";
        else
            EXPECT_FALSE(QFile::exists(terminal.file(QStringLiteral("QuilTicket.db")))) << "no empty store is made";
        // Closes the connection so the next case starts from no open store.
        CloseTicketConnection();
    }

    test::TempTerminal terminal;
    test::RecordingAppender messages;
    // A store created with the ticket key opens without messages, and its upgrade adds
    // EQUIPAMENTO_CAIXA_ITEM.
    CreateTicketDatabase(terminal.file(QStringLiteral("QuilTicket.db")), TicketDatabaseKey());
    EXPECT_TRUE(OpenTicketStoreAtStart());
    EXPECT_TRUE(messages.messages().isEmpty());
    EXPECT_TRUE(TicketTableExists(QStringLiteral("EQUIPAMENTO_CAIXA_ITEM"))) << "opened and upgraded";
    CloseTicketConnection();
}

TEST_F(ShellTest, FirstShowOpensTheEventSelection)
{
    addEvento(5, QStringLiteral("Festa Junina"));
    TTicketPrincipalView view;
    InstallSaleWindows(view);
    view.resize(1024, 768);
    view.show();
    QCoreApplication::processEvents();
    TTicketEventoSelecaoView *selecao = FindChildView<TTicketEventoSelecaoView>(*view.mdiArea());
    ASSERT_TRUE(selecao);
    // With one event seeded, the selection lists exactly that event and fills the MDI area.
    EXPECT_TRUE(selecao->subWindow()->isMaximized());
    EXPECT_EQ(selecao->EventosTmp().rowCount(), 1);
}

TEST_F(ShellTest, ClosingAsksWhileASaleOrACashRegisterIsOpen)
{
    addEvento(3);
    addFicha(10, 3, 1, QStringLiteral("Cerveja"), QStringLiteral("7.50"));
    addEquipamento(1);

    // Nothing open: closes without a question.
    TTicketPrincipalView quiet;
    InstallSaleWindows(quiet);
    quiet.show();
    EXPECT_TRUE(quiet.close());
    EXPECT_TRUE(messages.questions().isEmpty());

    InstallSaleWindows(principal);
    // Selecting event 3, opening a register and starting a sale puts the sale screen in Listagem.
    // Closing then has something to ask about.
    TicketEventoSelect(3);
    TicketEquipamento::CurrentOpenCash();
    TTicketVendaView *venda = TTicketVendaView::ShowVenda(*principal.mdiArea());
    QCoreApplication::processEvents();
    QTest::mouseClick(venda->BtnIniciar(), Qt::LeftButton);
    ASSERT_EQ(venda->state(), TTicketVendaView::State::Listagem) << messages.texts().join(' ').toStdString();

    const struct {
        QString question;
        QAbstractButton *leave; // brings the sale screen to the next case
    } cases[] = {
        {QStringLiteral("ATENÇÃO! Existe uma venda em andamento. Tem certeza que deseja sair do sistema?"),
         venda->BtnVoltar()},
        {QStringLiteral("ATENÇÃO! O caixa está aberto. Tem certeza que deseja sair do sistema?"), nullptr},
    };
    // The sale question comes first. Leaving the sale with BtnVoltar lets the register question
    // come next. Each unanswered question keeps the window open.
    for (const auto &c : cases) {
        messages.clear();
        EXPECT_FALSE(principal.close());
        ASSERT_EQ(messages.questions().size(), 1);
        EXPECT_EQ(messages.questions().at(0).Text, c.question);
        EXPECT_EQ(messages.questions().at(0).DefaultFocus, reNo);
        EXPECT_TRUE(principal.isVisible());
        if (c.leave)
            QTest::mouseClick(c.leave, Qt::LeftButton);
    }
    // A queued Yes lets the close go through even though the register is still open.
    messages.answerNext(reYes);
    EXPECT_TRUE(principal.close());
    EXPECT_FALSE(principal.isVisible());
}

TEST_F(ShellTest, ReprintCommandAsksThenWantsThePassword)
{
    InstallSaleWindows(principal);
    QAction *reimpressao = principal.PopupMenu()->findChild<QAction *>(QStringLiteral("ReimpressodeFichas1"));
    ASSERT_TRUE(reimpressao);
    int opened = 0;
    // Counts reprint windows opened and rejects each one at once. The single hook stays armed
    // until a window appears.
    const auto reprintWindow = [&] {
        return test::onNextModal<TTicketReimpressaoView>([&](TTicketReimpressaoView &view) {
            ++opened;
            view.done(QDialog::Rejected);
        });
    };

    // Answered No: no password, no window.
    QPointer<QTimer> watcher = reprintWindow();
    bool passwordAsked = false;
    // This hook waits through the first trigger, where No stops before any password, and fires on
    // the second trigger.
    test::onNextModal<TTicketSenhaView>([&](TTicketSenhaView &senha) {
        passwordAsked = true;
        senha.BtnCancelar()->click();
    });
    reimpressao->trigger();
    ASSERT_EQ(messages.questions().size(), 1);
    EXPECT_EQ(messages.questions().at(0).Text, QStringLiteral("ATENÇÃO! Tem certeza que deseja reimprimir algumas fichas?"));
    EXPECT_EQ(messages.questions().at(0).DefaultFocus, reNo);
    EXPECT_FALSE(passwordAsked);

    // Yes, then the password dialog cancelled: no window.
    messages.answerNext(reYes); // reprint?
    // The second Yes answers the question raised by cancelling the password dialog. That makes
    // three questions so far, and no window opens.
    messages.answerNext(reYes); // cancel the password?
    reimpressao->trigger();
    EXPECT_TRUE(passwordAsked);
    EXPECT_EQ(messages.questions().size(), 3);
    EXPECT_EQ(opened, 0);

    // Yes and the day's password: the reprint window.
    messages.answerNext(reYes);
    test::onNextModal<TTicketSenhaView>([](TTicketSenhaView &senha) {
        const QDate today = QDate::currentDate();
        // The password is day × month × year, for example 31 × 12 × 2019 = 751068. It is computed
        // as qint64.
        senha.EdtSenha()->setText(QString::number(qint64(today.day()) * today.month() * today.year()));
        senha.BtnConfirmar()->click();
    });
    reimpressao->trigger();
    EXPECT_EQ(opened, 1);
    delete watcher;
}

} // namespace
} // namespace quil
