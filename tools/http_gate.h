#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace quil {

// What one client may cost the service. A request is read whole (header and body) by one
// thread that waits on every connection at once, before a worker sees it: a client that
// trickles its header or its body holds no worker, only its buffer, and that within these
// bounds.
struct HttpGateLimits {
    std::int64_t maxHeaderBytes = 16 * 1024;
    // Announced larger: answered 413 before a byte of the body is read.
    std::int64_t maxBodyBytes = 16 * 1024 * 1024;
    // Every body being read or waiting for a worker, together; beyond it a request is
    // answered 503 (the terminal sends again at its next synchronisation).
    std::int64_t maxBufferedBytes = 64 * 1024 * 1024;
    int maxConnections = 512;
    // From the connection to the end of the header, and from there to the end of the body.
    std::chrono::milliseconds headerDeadline{10'000};
    std::chrono::milliseconds bodyDeadline{60'000};
    // A reply the client does not take within this time is abandoned.
    std::chrono::milliseconds sendTimeout{10'000};
    int workers = 8;
};

// The routes and handlers of httplib::Server behind that reading thread. One request per
// connection (the reply says "Connection: close"); chunked bodies and bodies without a
// length are refused (411), as no terminal sends them.
class GatedHttpServer : public httplib::Server {
public:
    explicit GatedHttpServer(HttpGateLimits limits = {});
    ~GatedHttpServer() override;
    GatedHttpServer(const GatedHttpServer &) = delete;
    GatedHttpServer &operator=(const GatedHttpServer &) = delete;

    // After bind_to_port() or bind_to_any_port(): serves until stopServing().
    void serve();
    // Any thread.
    void stopServing();

    // From a handler: no reply is sent for the current request and its connection closes,
    // as when a reply is lost on the way (fault injection for load and reliability runs).
    static void dropReply();

private:
    struct Connection;
    struct Ready;
    void gateLoop();
    void work();
    bool accept(std::vector<Connection> &connections);
    // false: the connection is done with (refused or closed).
    bool readFrom(Connection &c);
    void refuse(Connection &c, int status, const char *reason, const char *text);

    HttpGateLimits m_limits;
    int m_wake[2] = {-1, -1};
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<Ready> m_queue;
    std::atomic<bool> m_stopRequested{false};
    bool m_stopping = false; // guarded by m_mutex: the workers end once the queue is empty
    std::int64_t m_buffered = 0; // guarded by m_mutex
    std::vector<std::thread> m_workers;
};

} // namespace quil
