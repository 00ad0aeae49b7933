#pragma once

#include <QString>
#include <stdexcept>

namespace quil {

// Root of every error the terminal raises. The message is the Portuguese text the
// operator (or the log) sees; className() names the error class as the log prints it.
class Exception : public std::runtime_error {
public:
    explicit Exception(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString &message() const noexcept { return m_message; }
    virtual const char *className() const noexcept { return "Exception"; }

private:
    QString m_message;
};

// The message of any caught exception, for re-wrapping and log lines.
inline QString messageOf(const std::exception &e)
{
    if (auto *q = dynamic_cast<const Exception *>(&e))
        return q->message();
    return QString::fromUtf8(e.what());
}

} // namespace quil

// Declares an exception class with its own name, derived from Base.
#define QUIL_EXCEPTION(Name, Base)                                                   \
    class Name : public Base {                                                       \
    public:                                                                          \
        using Base::Base;                                                            \
        const char *className() const noexcept override { return #Name; }           \
    }
