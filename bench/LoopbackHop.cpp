// The loopback hop: one thread, non-blocking sockets and ppoll(), so that a release is due to
// the microsecond rather than to poll()'s whole milliseconds. A connection's end travels like
// the bytes: it reaches the other side half the round trip later, after all that was read
// before it; a reset or a failed write closes both sides at once. Both sides use TCP_NODELAY,
// so a released chunk leaves at once.
#include "bench/LoopbackHop.h"
#include "bench/MonotonicClock.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <list>
#include <stdexcept>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t hopStop = 0;

void StopHop(int) {
    hopStop = 1;
}

void Prepare(int fd) {
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// What one side sent, due at the other side at release.
struct Chunk {
    std::int64_t release;
    std::vector<char> bytes;  // empty: the sender's end of the stream
    std::size_t written = 0;
};

// One direction of a connection: read from one socket, held, written to the other.
struct Direction {
    int from = -1;
    int to = -1;
    bool readEnded = false;  // the end is read and queued
    bool delivered = false;  // the end has reached the other side
    std::deque<Chunk> held;
};

struct Connection {
    Direction up;    // client to server
    Direction down;  // server to client
    bool broken = false;
};

int Connect(const std::string& host, int port) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found) return -1;
    int fd = socket(found->ai_family, found->ai_socktype, found->ai_protocol);
    if (fd >= 0 && connect(fd, found->ai_addr, found->ai_addrlen) != 0) {
        close(fd);
        fd = -1;
    }
    freeaddrinfo(found);
    return fd;
}

// The value at the fraction q of the sorted values (nearest rank).
double Quantile(const std::vector<double>& sorted, double q) {
    if (sorted.empty()) return 0;
    std::size_t rank = static_cast<std::size_t>(q * static_cast<double>(sorted.size()) + 0.999999);
    return sorted[std::min(sorted.size(), std::max<std::size_t>(rank, 1)) - 1];
}

}  // namespace

int RunLoopbackHop(int listenPort, const std::string& toHost, int toPort, double rttMs) {
    if (rttMs < 0 || toPort <= 0 || toHost.empty()) throw std::runtime_error("needs --to HOST:PORT and --rtt-ms N >= 0");
    const std::int64_t hold = static_cast<std::int64_t>(rttMs * 1e6 / 2);

    int listener = socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(listenPort));
    socklen_t length = sizeof address;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 16) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error(std::string("cannot listen: ") + std::strerror(errno));
    fcntl(listener, F_SETFL, fcntl(listener, F_GETFL) | O_NONBLOCK);

    std::signal(SIGTERM, StopHop);
    std::signal(SIGINT, StopHop);
    std::printf("hop listening on port %u\n", static_cast<unsigned>(ntohs(address.sin_port)));
    std::fflush(stdout);

    std::list<Connection> connections;
    std::vector<double> lateUp, lateDown;
    long long accepted = 0, refused = 0;
    std::vector<char> buffer(65536);

    // Writes what is due; false when the other side is gone.
    auto deliver = [&](Direction& d, std::vector<double>& late, std::int64_t now) {
        while (!d.held.empty() && d.held.front().release <= now) {
            Chunk& c = d.held.front();
            if (c.bytes.empty()) {
                shutdown(d.to, SHUT_WR);
                d.delivered = true;
                d.held.pop_front();
                continue;
            }
            if (c.written == 0) late.push_back(static_cast<double>(now - c.release) / 1e6);
            ssize_t n = send(d.to, c.bytes.data() + c.written, c.bytes.size() - c.written, MSG_NOSIGNAL);
            if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
            c.written += static_cast<std::size_t>(n);
            if (c.written < c.bytes.size()) return true;  // the rest once the socket takes more
            d.held.pop_front();
        }
        return true;
    };
    // Takes what arrived, held until half the round trip from now; false on a reset.
    auto take = [&](Direction& d) {
        ssize_t n = recv(d.from, buffer.data(), buffer.size(), 0);
        if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        Chunk c{MonotonicNs() + hold, {}};
        if (n == 0)
            d.readEnded = true;
        else
            c.bytes.assign(buffer.begin(), buffer.begin() + n);
        d.held.push_back(std::move(c));
        return true;
    };

    while (!hopStop) {
        // What to wait for, and until when: the earliest release not yet due.
        std::vector<pollfd> fds{{listener, POLLIN, 0}};
        std::vector<std::pair<Connection*, Direction*>> owners{{nullptr, nullptr}};
        std::int64_t now = MonotonicNs();
        std::int64_t wake = now + 1000000000LL;
        for (Connection& c : connections)
            for (Direction* d : {&c.up, &c.down}) {
                // A side already at its end is left out, lest its hang-up wake every pass.
                fds.push_back({d->readEnded ? -1 : d->from, POLLIN, 0});
                owners.push_back({&c, d});
                if (d->held.empty()) continue;
                if (d->held.front().release > now) {
                    wake = std::min(wake, d->held.front().release);
                } else {
                    // Due, but the other side took only part of it: wait until it takes more.
                    fds.push_back({d->to, POLLOUT, 0});
                    owners.push_back({nullptr, nullptr});
                }
            }
        const std::int64_t wait = std::max<std::int64_t>(0, wake - now);
        timespec timeout{static_cast<time_t>(wait / 1000000000), static_cast<long>(wait % 1000000000)};
        if (ppoll(fds.data(), fds.size(), &timeout, nullptr) < 0 && errno != EINTR)
            throw std::runtime_error(std::string("ppoll: ") + std::strerror(errno));

        for (std::size_t i = 1; i < fds.size(); ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            auto [connection, d] = owners[i];
            if (d && !d->readEnded && !take(*d)) connection->broken = true;
        }
        now = MonotonicNs();
        for (Connection& c : connections)
            if (!deliver(c.up, lateUp, now) || !deliver(c.down, lateDown, now)) c.broken = true;

        for (auto it = connections.begin(); it != connections.end();) {
            if (it->broken || (it->up.delivered && it->down.delivered)) {
                close(it->up.from);
                close(it->up.to);
                it = connections.erase(it);
            } else {
                ++it;
            }
        }

        if (fds[0].revents & POLLIN) {
            for (int client; (client = accept(listener, nullptr, nullptr)) >= 0;) {
                int server = Connect(toHost, toPort);
                if (server < 0) {
                    ++refused;
                    close(client);
                    continue;
                }
                ++accepted;
                Prepare(client);
                Prepare(server);
                Connection& c = connections.emplace_back();
                c.up.from = client;
                c.up.to = server;
                c.down.from = server;
                c.down.to = client;
            }
        }
    }
    for (Connection& c : connections) {
        close(c.up.from);
        close(c.up.to);
    }
    close(listener);

    std::sort(lateUp.begin(), lateUp.end());
    std::sort(lateDown.begin(), lateDown.end());
    std::printf("hop_rtt_ms=%.3f\nhop_connections=%lld\nhop_refused=%lld\n", rttMs, accepted, refused);
    std::printf("hop_chunks_up=%zu\nhop_late_up_median_ms=%.4f\nhop_late_up_p99_ms=%.4f\n", lateUp.size(),
                Quantile(lateUp, 0.5), Quantile(lateUp, 0.99));
    std::printf("hop_chunks_down=%zu\nhop_late_down_median_ms=%.4f\nhop_late_down_p99_ms=%.4f\n", lateDown.size(),
                Quantile(lateDown, 0.5), Quantile(lateDown, 0.99));
    std::fflush(stdout);
    return 0;
}
