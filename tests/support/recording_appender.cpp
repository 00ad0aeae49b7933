/*
 * Replaces the message boxes with a recorder for as long as the object lives. Messages and
 * questions are kept in lists, and each question's Response is taken from a queue of answers,
 * falling back to a default.
 */
#include "support/recording_appender.h"

#include "base/message_context.h"

#include <memory>

namespace quil::test {

RecordingAppender::RecordingAppender()
{
    // The context holds a non-owning reference; the destructor withdraws it.
    MessageContext::RegisterAppender(
        [this] { return std::shared_ptr<TQuilBaseMessageAppender>(std::shared_ptr<void>(), this); });
}

RecordingAppender::~RecordingAppender()
{
    MessageContext::RegisterAppender({});
}

QStringList RecordingAppender::texts() const
{
    QStringList result;
    for (const TMessage &m : m_messages)
        result << m.Text;
    return result;
}

void RecordingAppender::clear()
{
    // The default answer is kept.
    m_messages.clear();
    m_questions.clear();
    m_answers.clear();
}

void RecordingAppender::Append(const TMessage &message)
{
    m_messages << message;
}

void RecordingAppender::Append(TQuestion &question)
{
    // Queued answers go first, front to back. After answerNext(reYes), the first question gets
    // reYes and the second gets m_defaultAnswer. The question is stored after its Response is set.
    if (m_answers.empty()) {
        question.Response = m_defaultAnswer;
    } else {
        question.Response = m_answers.front();
        m_answers.pop_front();
    }
    m_questions << question;
}

QString RecordingAppender::GetTitle() const
{
    return QStringLiteral("Quil | Ticket");
}

} // namespace quil::test
