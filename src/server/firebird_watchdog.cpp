#include "server/firebird_watchdog.h"

#include "base/log.h"

#include <firebird/Interface.h>

namespace quil {

namespace {

void cancel(Firebird::IAttachment *attachment) noexcept
{
    Firebird::IMaster *master = Firebird::fb_get_master_interface();
    Firebird::CheckStatusWrapper status(master->getStatus());
    attachment->cancelOperation(&status, fb_cancel_abort);
    // An attachment that was detached meanwhile refuses: nothing was waiting any more.
    status.dispose();
}

} // namespace

FirebirdWatchdog::FirebirdWatchdog(std::chrono::milliseconds limit)
    : m_limit(limit)
{
}

FirebirdWatchdog::~FirebirdWatchdog()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    if (m_attachment)
        m_attachment->release();
}

void FirebirdWatchdog::watch(Firebird::IAttachment *attachment)
{
    if (m_limit <= std::chrono::milliseconds::zero())
        return;
    Firebird::IAttachment *previous = nullptr;
    {
        std::lock_guard lock(m_mutex);
        previous = m_attachment;
        m_attachment = attachment;
        if (attachment)
            attachment->addRef();
        m_fired = false;
        if (attachment && !m_thread.joinable())
            m_thread = std::thread([this] { run(); });
    }
    m_wake.notify_all();
    if (previous)
        previous->release();
}

bool FirebirdWatchdog::fired() const
{
    std::lock_guard lock(m_mutex);
    return m_fired;
}

void FirebirdWatchdog::enter()
{
    std::lock_guard lock(m_mutex);
    if (m_depth++ == 0) {
        m_deadline = std::chrono::steady_clock::now() + m_limit;
        // A thread waiting for an earlier deadline finds the new one when it wakes: only an
        // idle one needs waking, so a run of short calls costs no switch to the thread.
        if (m_idle)
            m_wake.notify_all();
    }
}

void FirebirdWatchdog::leave()
{
    std::lock_guard lock(m_mutex);
    --m_depth;
}

void FirebirdWatchdog::run()
{
    std::unique_lock lock(m_mutex);
    while (!m_stop) {
        if (m_depth == 0 || !m_attachment || m_fired) {
            m_idle = true;
            m_wake.wait(lock);
            m_idle = false;
            continue;
        }
        const auto deadline = m_deadline;
        if (m_wake.wait_until(lock, deadline) != std::cv_status::timeout || m_stop)
            continue;
        // Still the same call, and still waiting?
        if (m_depth == 0 || m_deadline != deadline || !m_attachment)
            continue;
        m_fired = true;
        Firebird::IAttachment *attachment = m_attachment;
        attachment->addRef();
        lock.unlock();
        Log::error(QStringLiteral("FirebirdWatchdog: o servidor não respondeu em %1 ms; a conexão é encerrada.")
                       .arg(m_limit.count()));
        cancel(attachment);
        attachment->release();
        lock.lock();
    }
}

} // namespace quil
