/*
 * Attaches a callback appender to the program's named logger and opens that logger to every level,
 * so each message it writes is kept as a string in a list. The list is guarded by a mutex and read
 * through lines(). The destructor detaches the appender and restores the level the logger had when
 * the recorder was built.
 */
#include "support/log_recorder.h"

#include "base/log.h"

#include <log4cplus/callbackappender.h>
#include <log4cplus/logger.h>

#include <mutex>

namespace quil::test {

struct LogRecorder::Impl {
    log4cplus::Logger logger = log4cplus::Logger::getInstance(LOG4CPLUS_TEXT(quil::Log::LoggerName));
    log4cplus::LogLevel previousLevel = logger.getLogLevel();
    log4cplus::SharedAppenderPtr appender;
    mutable std::mutex mutex;
    QStringList lines;

    static void append(void *cookie, const char *message, const char *, log4cplus_loglevel_t, const char *,
                       const char *, unsigned long long, unsigned long, const char *, const char *, int)
    {
        // The cookie is the Impl pointer handed over at construction. The lock keeps lines() from
        // copying the list while another thread appends to it.
        auto *self = static_cast<Impl *>(cookie);
        std::lock_guard lock(self->mutex);
        self->lines << QString::fromUtf8(message);
    }
};

LogRecorder::LogRecorder()
    : d(std::make_unique<Impl>())
{
    // The callback's cookie is d.get(), so the appender must be removed before d is freed; the
    // destructor does that first.
    d->appender = log4cplus::SharedAppenderPtr(new log4cplus::CallbackAppender(&Impl::append, d.get()));
    d->logger.addAppender(d->appender);
    d->logger.setLogLevel(log4cplus::ALL_LOG_LEVEL);
}

LogRecorder::~LogRecorder()
{
    d->logger.removeAppender(d->appender);
    d->logger.setLogLevel(d->previousLevel);
}

QStringList LogRecorder::lines() const
{
    std::lock_guard lock(d->mutex);
    return d->lines;
}

} // namespace quil::test
