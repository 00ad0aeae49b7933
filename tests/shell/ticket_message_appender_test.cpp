/*
 * Tests TTicketMessageAppender, which turns messages into Qt message boxes for the ticket app.
 * messageBox builds an OK box whose icon follows the severity, and questionBox builds a Yes/No box
 * whose default button is the focused response. Both kinds of box have the "Quil | Ticket" title
 * and are application modal. The second test registers the appender with MessageContext, answers
 * each box through test::onNextMessageBox, and checks the response that comes back.
 */
#include "shell/ticket_message_appender.h"

#include "base/message_context.h"
#include "modal_box.h"
#include "support/artifacts.h"

#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace quil;

TEST(TicketMessageAppender, BoxesBySeverity)
{
    const TTicketMessageAppender appender;
    // svError and svFatal both get the Critical icon.
    const std::pair<TSeverity, QMessageBox::Icon> cases[] = {
        {svInfo, QMessageBox::Information},
        {svWarn, QMessageBox::Warning},
        {svError, QMessageBox::Critical},
        {svFatal, QMessageBox::Critical},
    };
    for (const auto &[severity, icon] : cases) {
        const auto box = appender.messageBox({QStringLiteral("ATENÇÃO! Texto."), severity});
        ASSERT_TRUE(box) << severity;
        EXPECT_EQ(box->icon(), icon) << severity;
        EXPECT_EQ(box->windowTitle(), QStringLiteral("Quil | Ticket"));
        EXPECT_EQ(box->text(), QStringLiteral("ATENÇÃO! Texto."));
        EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
        EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
    }
    // A severity outside the four listed above gives a null box.
    EXPECT_FALSE(appender.messageBox({QStringLiteral("x"), static_cast<TSeverity>(4)})) << "unknown severity shows nothing";

    // Buttons for a finger, in Portuguese, as laid out on screen.
    const auto question = appender.questionBox({QStringLiteral("ATENÇÃO! Tem certeza que deseja fechar o caixa?"), reNo});
    const auto message = appender.messageBox({QStringLiteral("ATENÇÃO! Texto."), svWarn});
    for (QMessageBox *box : {question.get(), message.get()}) {
        // The boxes are shown and events are processed so that the layout gives the buttons their
        // real sizes before they are measured.
        box->show();
        QCoreApplication::processEvents();
        for (QAbstractButton *button : box->buttons()) {
            EXPECT_GE(button->height(), 48) << button->text().toStdString();
            EXPECT_GE(button->width(), 100) << button->text().toStdString();
        }
    }
    EXPECT_EQ(question->button(QMessageBox::Yes)->text(), QStringLiteral("Sim"));
    EXPECT_EQ(question->button(QMessageBox::No)->text(), QStringLiteral("Não"));
    EXPECT_EQ(message->button(QMessageBox::Ok)->text(), QStringLiteral("OK"));
    // A picture of the question box is saved for a person to look at.
    question->grab().save(test::artifactPath(QStringLiteral("mensagem-pergunta.png")));
    question->hide();
    message->hide();

    for (TResponse focus : {reNo, reYes}) {
        const auto box = appender.questionBox({QStringLiteral("Confirma?"), focus});
        EXPECT_EQ(box->icon(), QMessageBox::Question);
        EXPECT_EQ(box->standardButtons(), QMessageBox::Yes | QMessageBox::No);
        // The default button is the one the focus names; the next test relies on Enter answering
        // it.
        EXPECT_EQ(box->defaultButton(), box->button(focus == reNo ? QMessageBox::No : QMessageBox::Yes));
    }
}

TEST(TicketMessageAppender, EnterAnswersTheDefaultButton)
{
    // From here on, MessageContext shows its messages through this appender.
    TTicketMessageAppender::Register();
    for (TResponse focus : {reNo, reYes}) {
        test::onNextMessageBox([](QMessageBox &box) { QTest::keyClick(&box, Qt::Key_Return); });
        EXPECT_EQ(MessageContext::Question(QStringLiteral("ATENÇÃO! Deseja continuar?"), focus), focus);
    }
    test::onNextMessageBox([](QMessageBox &box) { box.button(QMessageBox::Yes)->click(); });
    EXPECT_EQ(MessageContext::Question(QStringLiteral("Sim?"), reNo), reYes);
    // Escape answers No even when Yes is the default button.
    test::onNextMessageBox([](QMessageBox &box) { QTest::keyClick(&box, Qt::Key_Escape); });
    EXPECT_EQ(MessageContext::Question(QStringLiteral("Fechar?"), reYes), reNo);

    QString title;
    test::onNextMessageBox([&](QMessageBox &box) {
        title = box.windowTitle();
        box.button(QMessageBox::Ok)->click();
    });
    MessageContext::Show(QStringLiteral("Pronto."), svInfo);
    EXPECT_EQ(title, QStringLiteral("Quil | Ticket"));
    // Registers an empty appender, which takes this one out of MessageContext.
    MessageContext::RegisterAppender({});
}
