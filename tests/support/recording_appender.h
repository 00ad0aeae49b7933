#pragma once

#include "base/message_appender.h"

#include <QList>
#include <QString>
#include <deque>

namespace quil::test {

// Stands in for the message boxes while it lives: registered with the message context on
// construction, unregistered on destruction. Records every message and question; questions
// get the answers queued with answerNext, in order, then the default answer (reNo, the
// answer that makes no caller act).
//
//   quil::test::RecordingAppender messages;
//   messages.answerNext(quil::reYes);
//   view.closeCash();
//   ASSERT_EQ(messages.questions().size(), 1);
//   EXPECT_EQ(messages.messages().last().Severity, quil::svInfo);
class RecordingAppender : public TQuilBaseMessageAppender {
public:
    RecordingAppender();
    ~RecordingAppender() override;
    RecordingAppender(const RecordingAppender &) = delete;
    RecordingAppender &operator=(const RecordingAppender &) = delete;

    void answerNext(TResponse response) { m_answers.push_back(response); }
    void setDefaultAnswer(TResponse response) { m_defaultAnswer = response; }

    const QList<TMessage> &messages() const { return m_messages; }
    // Each with the Response it was given.
    const QList<TQuestion> &questions() const { return m_questions; }
    // Texts of the messages, for a quick comparison.
    QStringList texts() const;
    void clear();

    void Append(const TMessage &message) override;
    void Append(TQuestion &question) override;
    QString GetTitle() const override;

private:
    QList<TMessage> m_messages;
    QList<TQuestion> m_questions;
    std::deque<TResponse> m_answers;
    TResponse m_defaultAnswer = reNo;
};

} // namespace quil::test
