#pragma once

#include <QStringList>
#include <memory>

namespace quil::test {

// Records every line the logger writes while it lives, at every level; nothing else is changed.
class LogRecorder {
public:
    LogRecorder();
    ~LogRecorder();
    LogRecorder(const LogRecorder &) = delete;
    LogRecorder &operator=(const LogRecorder &) = delete;

    // The messages as the logger wrote them ("Log | Message:" and the text).
    QStringList lines() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace quil::test
