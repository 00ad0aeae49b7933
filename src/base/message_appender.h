#pragma once

#include <QString>

namespace quil {

enum TSeverity { svInfo, svWarn, svError, svFatal };
enum TResponse { reYes, reNo };

// What Show hands to the appender.
struct TMessage {
    QString Text;
    TSeverity Severity = svInfo;
};

// What Question hands to the appender; the appender sets Response.
struct TQuestion {
    QString Text;
    TResponse DefaultFocus = reNo;
    TResponse Response = reYes;
};

// Puts messages and questions before the operator. The program registers one with the
// message context; tests register a recording one.
class TQuilBaseMessageAppender {
public:
    virtual ~TQuilBaseMessageAppender() = default;
    // Returns once the operator has closed the message.
    virtual void Append(const TMessage &message) = 0;
    // Returns once the operator has answered; the answer is in question.Response.
    virtual void Append(TQuestion &question) = 0;
    // Title of every box.
    virtual QString GetTitle() const = 0;
};

} // namespace quil
