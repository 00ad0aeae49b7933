#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace Firebird {
class IAttachment;
} // namespace Firebird

namespace quil {

// Ends a request that a Firebird server leaves unanswered. The client library waits for a
// reply without any limit (a paused server, a cable pulled after the connection was made):
// every engine call of a connection runs inside a Watch, and when one lasts longer than the
// limit, the watchdog's own thread cancels the attachment with fb_cancel_abort, which closes
// the client's side of the connection; the waiting call then fails at once with a network
// error, and so does every later call on that attachment.
class FirebirdWatchdog {
public:
    // A limit of zero or less watches nothing.
    explicit FirebirdWatchdog(std::chrono::milliseconds limit);
    ~FirebirdWatchdog();
    FirebirdWatchdog(const FirebirdWatchdog &) = delete;
    FirebirdWatchdog &operator=(const FirebirdWatchdog &) = delete;

    // The attachment to cancel, of which the watchdog keeps a reference of its own, so a
    // cancel that meets a detach in progress still finds the object; nullptr lets it go.
    void watch(Firebird::IAttachment *attachment);
    // Whether a call of the current attachment was aborted.
    bool fired() const;
    std::chrono::milliseconds limit() const { return m_limit; }

    // One engine call; calls inside it belong to it.
    class Watch {
    public:
        explicit Watch(FirebirdWatchdog &watchdog) : m_watchdog(watchdog) { m_watchdog.enter(); }
        ~Watch() { m_watchdog.leave(); }
        Watch(const Watch &) = delete;
        Watch &operator=(const Watch &) = delete;

    private:
        FirebirdWatchdog &m_watchdog;
    };

private:
    void enter();
    void leave();
    void run();

    const std::chrono::milliseconds m_limit;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    Firebird::IAttachment *m_attachment = nullptr;
    int m_depth = 0;
    std::chrono::steady_clock::time_point m_deadline;
    bool m_fired = false;
    bool m_idle = false;
    bool m_stop = false;
    std::thread m_thread;
};

} // namespace quil
