/*
 * Checks that MessageContext sends Show and Question calls to an appender made by a registered
 * factory. With no factory both calls throw, and the factory runs once, at first use. A
 * RecordingAppender answers questions from a queue and leaves no appender behind when destroyed.
 */
#include "base/message_context.h"

#include "support/recording_appender.h"

#include <gtest/gtest.h>

using namespace quil;

TEST(MessageContext, WithoutAppenderEveryMessageFails)
{
    // An empty factory clears any appender registered before, so both calls below throw.
    MessageContext::RegisterAppender({});
    try {
        MessageContext::Show(QStringLiteral("Olá"), svInfo);
        FAIL() << "a message without an appender";
    } catch (const EMessageContextException &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Message Appender not defined!"));
    }
    EXPECT_THROW(MessageContext::Question(QStringLiteral("Sair?"), reNo), EMessageContextException);
}

TEST(MessageContext, AppenderIsCreatedAtFirstUseAndKept)
{
    test::RecordingAppender recorder; // what the created appender passes everything to
    int created = 0;
    MessageContext::RegisterAppender([&] {
        ++created;
        // An empty owner makes this shared_ptr point at the stack recorder without owning it, so
        // no release ever deletes it.
        return std::shared_ptr<TQuilBaseMessageAppender>(std::shared_ptr<void>(), &recorder);
    });
    EXPECT_EQ(created, 0);
    MessageContext::Show(QStringLiteral("um"), svWarn);
    MessageContext::Show(QStringLiteral("dois"), svFatal);
    EXPECT_EQ(MessageContext::Question(QStringLiteral("três?"), reNo), reNo);
    EXPECT_EQ(created, 1);
    EXPECT_EQ(recorder.texts(), (QStringList{"um", "dois"}));
    EXPECT_EQ(recorder.messages().at(1).Severity, svFatal);
}

TEST(MessageContext, QuestionsTakeTheAnswersInOrder)
{
    test::RecordingAppender messages;
    messages.answerNext(reYes);
    EXPECT_EQ(MessageContext::Question(QStringLiteral("ATENÇÃO! Deseja fechar o caixa?"), reNo), reYes);
    // With the queue empty, the recorder gives its own default answer, reNo, not the question's
    // default focus.
    EXPECT_EQ(MessageContext::Question(QStringLiteral("De novo?"), reYes), reNo) << "the default answer";
    messages.setDefaultAnswer(reYes);
    EXPECT_EQ(MessageContext::Question(QStringLiteral("E agora?"), reNo), reYes);

    ASSERT_EQ(messages.questions().size(), 3);
    EXPECT_EQ(messages.questions().at(0).Text, QStringLiteral("ATENÇÃO! Deseja fechar o caixa?"));
    EXPECT_EQ(messages.questions().at(0).DefaultFocus, reNo);
    EXPECT_EQ(messages.questions().at(1).DefaultFocus, reYes);
    EXPECT_EQ(messages.questions().at(1).Response, reNo);
    EXPECT_TRUE(messages.messages().isEmpty());
}

TEST(MessageContext, RecorderLeavesNoAppenderBehind)
{
    { test::RecordingAppender messages; }
    EXPECT_THROW(MessageContext::Show(QStringLiteral("x"), svInfo), EMessageContextException);
}
