/*
 * Puts a single reading thread in front of httplib's request handling. gateLoop polls a wake pipe,
 * the listening socket and every open connection, reads each request whole into memory within the
 * limits and deadlines, and answers violations itself with a short plain-text refusal. Complete
 * requests are queued as Ready; worker threads feed them to process_request through
 * BufferedRequest and close the connection. m_buffered, under m_mutex, counts body bytes reserved
 * when a header announces a length, released when the connection is refused, dropped or answered.
 */
#include "tools/http_gate.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string_view>

namespace quil {

namespace {

using Clock = std::chrono::steady_clock;

// A refused client gets this long to take its answer before the connection closes.
constexpr auto DrainTime = std::chrono::seconds(2);

// ASCII comparison ignoring case; strings of different length never match.
bool iequals(std::string_view a, std::string_view b)
{
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::tolower(x) == std::tolower(y); });
}

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// Best effort on a non-blocking socket: it stops at the first error or as soon as the send buffer
// is full, so a refusal or a 100 Continue may go out partly or not at all.
void sendAll(int fd, std::string_view data)
{
    while (!data.empty()) {
        const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n <= 0)
            return;
        data.remove_prefix(size_t(n));
    }
}

// The request as the worker reads it: already in memory. The reply goes to the socket,
// which is blocking from here on, with a send time-out.
class BufferedRequest final : public httplib::Stream {
public:
    BufferedRequest(int fd, std::string request, std::string ip, int port)
        : m_fd(fd), m_request(std::move(request)), m_ip(std::move(ip)), m_port(port)
    {
    }

    using httplib::Stream::write;

    bool is_readable() const override { return m_position < m_request.size(); }
    bool is_writable() const override { return !m_dropped; }
    // Copies at most what is left of the buffered request and answers 0 once all of it was read.
    ssize_t read(char *ptr, size_t size) override
    {
        const size_t n = std::min(size, m_request.size() - m_position);
        std::memcpy(ptr, m_request.data() + m_position, n);
        m_position += n;
        return ssize_t(n);
    }
    // Retries partial sends and EINTR. Any other failure, including the send time-out set in
    // readFrom, fails the whole write with -1. After drop(), every write fails without sending a
    // byte.
    ssize_t write(const char *ptr, size_t size) override
    {
        if (m_dropped)
            return -1;
        size_t sent = 0;
        while (sent < size) {
            const ssize_t n = ::send(m_fd, ptr + sent, size - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return -1;
            sent += size_t(n);
        }
        return ssize_t(size);
    }
    void get_remote_ip_and_port(std::string &ip, int &port) const override
    {
        ip = m_ip;
        port = m_port;
    }
    // Only an IPv4 local address is reported; otherwise the ip is empty and the port 0.
    void get_local_ip_and_port(std::string &ip, int &port) const override
    {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        ip.clear();
        port = 0;
        if (::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length) == 0 && address.ss_family == AF_INET) {
            const auto *in = reinterpret_cast<const sockaddr_in *>(&address);
            char text[INET_ADDRSTRLEN] = {};
            ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
            ip = text;
            port = ntohs(in->sin_port);
        }
    }
    socket_t socket() const override { return m_fd; }

    void drop() { m_dropped = true; }

private:
    int m_fd;
    std::string m_request;
    size_t m_position = 0;
    std::string m_ip;
    int m_port;
    bool m_dropped = false;
};

// Per thread, so dropReply called from a handler reaches the request its own worker is processing;
// null outside process_request.
thread_local BufferedRequest *currentRequest = nullptr;

} // namespace

// headerEnd is the offset just past the blank line. reserved is the bytes counted in m_buffered
// for the body. draining marks a refused connection waiting to close. dispatched marks a
// descriptor that now belongs to a worker.
struct GatedHttpServer::Connection {
    int fd = -1;
    std::string buffer;
    std::string ip;
    int port = 0;
    Clock::time_point accepted;
    Clock::time_point headerRead;
    std::optional<size_t> headerEnd;
    std::int64_t contentLength = 0;
    std::int64_t reserved = 0; // of the buffered bytes' allowance
    bool draining = false;
    Clock::time_point drainUntil;
    bool dispatched = false;
};

struct GatedHttpServer::Ready {
    int fd;
    std::string request;
    std::string ip;
    int port;
    std::int64_t reserved;
};

// When the pipe cannot be made, both ends stay -1: stopServing writes nothing and poll ignores the
// negative descriptor, so a stop is seen only at the next poll time-out, at most a second later.
GatedHttpServer::GatedHttpServer(HttpGateLimits limits) : m_limits(limits)
{
    if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0)
        m_wake[0] = m_wake[1] = -1;
    // Each connection carries one request: a kept-alive connection would be read by the
    // worker itself, at the client's pace.
    set_keep_alive_max_count(1);
}

GatedHttpServer::~GatedHttpServer()
{
    stopServing();
    for (int fd : m_wake) {
        if (fd >= 0)
            ::close(fd);
    }
    const socket_t listening = svr_sock_.exchange(INVALID_SOCKET);
    if (listening != INVALID_SOCKET)
        ::close(listening);
}

void GatedHttpServer::dropReply()
{
    if (currentRequest)
        currentRequest->drop();
}

// Workers number at least one, so a limit of 0 still starts one. After gateLoop, m_stopping is set
// under the lock and every worker woken; the queue is emptied before they return, and only after
// joining them is the listening socket closed.
void GatedHttpServer::serve()
{
    if (svr_sock_ == INVALID_SOCKET)
        return;
    // Many terminals connect at once after a network outage: the default backlog of a few
    // connections resets the rest.
    ::listen(svr_sock_, SOMAXCONN);
    // Accepted until none is waiting, then back to waiting on every connection.
    ::fcntl(svr_sock_, F_SETFL, ::fcntl(svr_sock_, F_GETFL) | O_NONBLOCK);
    // A stop asked before this point returns without starting workers; the listening socket then
    // stays open until the destructor.
    if (m_stopRequested)
        return;
    for (int i = 0; i < std::max(1, m_limits.workers); ++i)
        m_workers.emplace_back([this] { work(); });
    gateLoop();
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_ready.notify_all();
    for (std::thread &t : m_workers)
        t.join();
    m_workers.clear();
    const socket_t listening = svr_sock_.exchange(INVALID_SOCKET);
    if (listening != INVALID_SOCKET)
        ::close(listening);
}

// If the non-blocking pipe is full the write fails, but the bytes already in it wake the loop just
// the same.
void GatedHttpServer::stopServing()
{
    // Also from a signal handler: a flag and a byte down the pipe, nothing that locks.
    m_stopRequested = true;
    if (m_wake[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_wake[1], &byte, 1);
    }
}

// Accepts every pending connection. Past maxConnections, a connection is answered 503 and closed
// at once, without draining, and is never added to the list.
bool GatedHttpServer::accept(std::vector<Connection> &connections)
{
    for (;;) {
        sockaddr_in address{};
        socklen_t length = sizeof address;
        const int fd = ::accept4(svr_sock_, reinterpret_cast<sockaddr *>(&address), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED;
        Connection c;
        c.fd = fd;
        c.accepted = Clock::now();
        char text[INET_ADDRSTRLEN] = {};
        if (address.sin_family == AF_INET)
            ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
        c.ip = text;
        c.port = ntohs(address.sin_port);
        if (int(connections.size()) >= m_limits.maxConnections) {
            refuse(c, 503, "Service Unavailable", "Serviço ocupado: tente de novo em instantes.");
            ::close(fd);
            continue;
        }
        connections.push_back(std::move(c));
    }
}

// The connection is half-closed and kept, its reads discarded, for DrainTime, so the client can
// take the reply; the reservation and the buffer are released at once.
void GatedHttpServer::refuse(Connection &c, int status, const char *reason, const char *text)
{
    const std::string body = std::string(text) + "\n";
    std::string reply = "HTTP/1.1 " + std::to_string(status) + " " + reason
        + "\r\nContent-Type: text/plain;charset=utf-8\r\nContent-Length: " + std::to_string(body.size())
        + "\r\nConnection: close\r\n\r\n" + body;
    sendAll(c.fd, reply);
    ::shutdown(c.fd, SHUT_WR);
    if (c.reserved > 0) {
        std::lock_guard lock(m_mutex);
        m_buffered -= c.reserved;
        c.reserved = 0;
    }
    c.buffer.clear();
    c.buffer.shrink_to_fit();
    c.draining = true;
    c.drainUntil = Clock::now() + DrainTime;
}

// Reads at most 16 chunks of 64 KiB, 1 MiB in all, per call. true leaves the connection with the
// gate; false means the peer closed, the read failed or the request went to a worker.
bool GatedHttpServer::readFrom(Connection &c)
{
    char chunk[64 * 1024];
    // A client that sends faster than it is read must not keep the other connections waiting.
    for (int round = 0; round < 16; ++round) {
        const ssize_t n = ::recv(c.fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno == EAGAIN || errno == EWOULDBLOCK;
        }
        if (n == 0)
            return false; // the client went away (or took its refusal)
        if (c.draining)
            continue;
        const size_t before = c.buffer.size();
        c.buffer.append(chunk, size_t(n));

        if (!c.headerEnd) {
            // Searching from three bytes back finds a blank line split over two reads, such as
            // "\r\n\r" at the end of one chunk and "\n" at the start of the next.
            const size_t from = before >= 3 ? before - 3 : 0;
            const size_t end = c.buffer.find("\r\n\r\n", from);
            if (end == std::string::npos) {
                if (std::int64_t(c.buffer.size()) > m_limits.maxHeaderBytes)
                    refuse(c, 431, "Request Header Fields Too Large", "Cabeçalho da requisição grande demais.");
                continue;
            }
            if (std::int64_t(end) > m_limits.maxHeaderBytes) {
                refuse(c, 431, "Request Header Fields Too Large", "Cabeçalho da requisição grande demais.");
                continue;
            }
            c.headerEnd = end + 4;
            c.headerRead = Clock::now();
            const std::string_view head(c.buffer.data(), end);
            const std::string_view method = head.substr(0, head.find(' '));
            std::optional<std::int64_t> length;
            bool chunked = false, expectContinue = false, malformed = false;
            // Starts at the first line break, so the request line is never taken for a field.
            size_t at = head.find("\r\n");
            while (at != std::string_view::npos) {
                const size_t next = head.find("\r\n", at + 2);
                const std::string_view line = head.substr(at + 2, next == std::string_view::npos ? head.npos : next - at - 2);
                at = next;
                const size_t colon = line.find(':');
                if (colon == std::string_view::npos)
                    continue;
                const std::string_view name = trimmed(line.substr(0, colon));
                const std::string_view value = trimmed(line.substr(colon + 1));
                if (iequals(name, "Content-Length")) {
                    std::int64_t v = 0;
                    // At most 18 digits keeps v below 10^18, within int64. A second Content-Length
                    // with the same value is accepted; with another value the request is answered
                    // 400.
                    bool digits = !value.empty() && value.size() <= 18;
                    for (char ch : value) {
                        digits = digits && ch >= '0' && ch <= '9';
                        v = v * 10 + (ch - '0');
                    }
                    if (!digits || (length && *length != v))
                        malformed = true;
                    length = v;
                } else if (iequals(name, "Transfer-Encoding")) {
                    // Any Transfer-Encoding value counts, not only chunked.
                    chunked = true;
                } else if (iequals(name, "Expect") && iequals(value, "100-continue")) {
                    expectContinue = true;
                }
            }
            if (malformed) {
                refuse(c, 400, "Bad Request", "Content-Length inválido.");
                continue;
            }
            if (chunked || (!length && (method == "POST" || method == "PUT" || method == "PATCH"))) {
                refuse(c, 411, "Length Required", "Envie o corpo da requisição com Content-Length.");
                continue;
            }
            c.contentLength = length.value_or(0);
            if (c.contentLength > m_limits.maxBodyBytes) {
                refuse(c, 413, "Payload Too Large", "O corpo da requisição passa do limite de 16 MB.");
                continue;
            }
            // The body is reserved when the header arrives, before any of it is read, so announced
            // bodies together stay within maxBufferedBytes. With the defaults, four 16 MB bodies
            // fill the 64 MB and a fifth is answered 503.
            if (c.contentLength > 0) {
                std::lock_guard lock(m_mutex);
                if (m_buffered + c.contentLength > m_limits.maxBufferedBytes) {
                    // Refused below, outside the lock.
                    c.reserved = -1;
                } else {
                    m_buffered += c.contentLength;
                    c.reserved = c.contentLength;
                }
            }
            // refuse locks m_mutex itself, which would deadlock on the non-recursive std::mutex
            // held above, so the -1 marker carries the case out of the lock.
            if (c.reserved < 0) {
                c.reserved = 0;
                refuse(c, 503, "Service Unavailable", "Serviço ocupado: tente de novo em instantes.");
                continue;
            }
            if (expectContinue && c.buffer.size() < *c.headerEnd + size_t(c.contentLength))
                sendAll(c.fd, "HTTP/1.1 100 Continue\r\n\r\n");
        }

        // With the header ending at offset 200 and a Content-Length of 50, the request is complete
        // at 250 bytes.
        const size_t whole = *c.headerEnd + size_t(c.contentLength);
        if (c.buffer.size() >= whole) {
            c.buffer.resize(whole); // a request sent after it on the same connection is not read
            // The worker writes blocking, bounded by the send time-out: 10 000 ms gives 10 s and 0
            // µs, and 1 500 ms gives 1 s and 500 000 µs.
            const int flags = ::fcntl(c.fd, F_GETFL);
            ::fcntl(c.fd, F_SETFL, flags & ~O_NONBLOCK);
            timeval timeout{};
            timeout.tv_sec = time_t(m_limits.sendTimeout.count() / 1000);
            timeout.tv_usec = suseconds_t((m_limits.sendTimeout.count() % 1000) * 1000);
            ::setsockopt(c.fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
            {
                std::lock_guard lock(m_mutex);
                // The Connection keeps its reserved count, but dispatched stops gateLoop from
                // releasing it or closing the descriptor a second time.
                m_queue.push_back(Ready{c.fd, std::move(c.buffer), c.ip, c.port, c.reserved});
            }
            m_ready.notify_one();
            c.dispatched = true;
            return false;
        }
    }
    return true;
}

void GatedHttpServer::gateLoop()
{
    std::vector<Connection> connections;
    std::vector<pollfd> polled;
    while (!m_stopRequested) {
        const auto now = Clock::now();
        auto wake = now + std::chrono::seconds(1);
        polled.clear();
        polled.push_back({m_wake[0], POLLIN, 0});
        // Events 0 leaves the listening socket unwatched while twice maxConnections are open; new
        // clients then wait in the backlog. With 512, connections 513 to 1024 are accepted only to
        // be refused.
        polled.push_back({svr_sock_, short(int(connections.size()) < m_limits.maxConnections * 2 ? POLLIN : 0), 0});
        for (const Connection &c : connections) {
            polled.push_back({c.fd, POLLIN, 0});
            const auto deadline = c.draining ? c.drainUntil
                : c.headerEnd                ? c.headerRead + m_limits.bodyDeadline
                                             : c.accepted + m_limits.headerDeadline;
            wake = std::min(wake, deadline);
        }
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(wake - now).count();
        // One millisecond is added so poll does not wake just before a deadline; any error other
        // than EINTR ends the loop.
        if (::poll(polled.data(), polled.size(), int(std::clamp<long long>(wait + 1, 0, 1000))) < 0 && errno != EINTR)
            break;
        if (polled[0].revents) {
            char bytes[64];
            while (::read(m_wake[0], bytes, sizeof bytes) > 0) {
            }
        }
        // Connections accepted in this pass have no pollfd yet, so they are read at once. The
        // others' entries start at index 2, after the pipe and the listener.
        const size_t known = connections.size();
        if (polled[1].revents & POLLIN)
            accept(connections);

        const auto later = Clock::now();
        std::vector<Connection> kept;
        kept.reserve(connections.size());
        for (size_t i = 0; i < connections.size(); ++i) {
            Connection &c = connections[i];
            bool keep = true;
            if (i >= known || polled[i + 2].revents)
                keep = readFrom(c);
            // Deadlines are checked after the read, so a request completed in this pass is
            // dispatched rather than timed out; a connection refused here goes on draining.
            if (keep && !c.draining) {
                if (!c.headerEnd && later >= c.accepted + m_limits.headerDeadline)
                    refuse(c, 408, "Request Timeout", "O cabeçalho da requisição não chegou a tempo.");
                else if (c.headerEnd && later >= c.headerRead + m_limits.bodyDeadline)
                    refuse(c, 408, "Request Timeout", "O corpo da requisição não chegou a tempo.");
            } else if (keep && c.draining && later >= c.drainUntil) {
                keep = false;
            }
            if (keep) {
                kept.push_back(std::move(c));
                continue;
            }
            // A dispatched descriptor and its reservation belong to the worker.
            if (!c.dispatched) {
                if (c.reserved > 0) {
                    std::lock_guard lock(m_mutex);
                    m_buffered -= c.reserved;
                }
                ::close(c.fd);
            }
        }
        connections = std::move(kept);
    }
    // On stop, connections still being read are closed and their reservations released; requests
    // already queued are still answered by the workers.
    for (Connection &c : connections) {
        if (c.reserved > 0) {
            std::lock_guard lock(m_mutex);
            m_buffered -= c.reserved;
        }
        ::close(c.fd);
    }
}

// Waits for a request or the stop; it returns only once stopping is set and the queue is empty.
void GatedHttpServer::work()
{
    for (;;) {
        std::optional<Ready> ready;
        {
            std::unique_lock lock(m_mutex);
            m_ready.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            if (m_queue.empty())
                return;
            ready = std::move(m_queue.front());
            m_queue.pop_front();
        }
        {
            BufferedRequest request(ready->fd, std::move(ready->request), ready->ip, ready->port);
            currentRequest = &request;
            bool closed = false;
            try {
                // Any exception that escapes process_request is swallowed, so the worker goes on
                // to the next request.
                process_request(request, true, closed, nullptr);
            } catch (...) {
                // A reply that failed half-way: the connection closes below.
            }
            currentRequest = nullptr;
        }
        ::shutdown(ready->fd, SHUT_WR);
        ::close(ready->fd);
        // The reservation made in readFrom is released only here, after the reply, so a body
        // counts against maxBufferedBytes until it is answered.
        std::lock_guard lock(m_mutex);
        m_buffered -= ready->reserved;
    }
}

} // namespace quil
