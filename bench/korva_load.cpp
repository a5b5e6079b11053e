// korva_load: load on a data server from outside, for bench/load.sh. Three kinds of client,
// all on loopback and bounded in count and time:
//   clients PORT N RATE SECONDS [pipeline]   N instruments' worth of clients, each asking the
//       six values RATE times a second (one request at a time, or a frame's six in one send),
//       timing every reply from its request's send; prints the reply times and the errors
//   hostile PORT IDLE TRICKLE SECONDS        IDLE connections that say nothing and TRICKLE
//       that send one byte of a request each second, held SECONDS; prints how many the
//       server closed within a second of their connection and how many later
//   churn PORT COUNT                         COUNT connections one after another, each asking
//       one value and closing; prints the time per connection
// It prints figures only; nothing here passes or fails.
#include "base/SimulatorValues.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

int Connect(std::uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

bool SendAll(int fd, const std::string& bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        ssize_t n = send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (n <= 0) return false;
        at += static_cast<std::size_t>(n);
    }
    return true;
}

// Reads up to one reply's zero byte within the wait; false on a close, an error or time-out.
// Bytes after the zero byte stay in pending for the next reply.
bool ReadReply(int fd, std::string& pending, std::string& reply, int waitMs) {
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        std::size_t zero = pending.find('\0');
        if (zero != std::string::npos) {
            reply = pending.substr(0, zero);
            pending.erase(0, zero + 1);
            return true;
        }
        int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
        if (left <= 0) return false;
        pollfd entry{fd, POLLIN, 0};
        if (poll(&entry, 1, left) != 1) return false;
        char buffer[512];
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return false;
        pending.append(buffer, static_cast<std::size_t>(n));
    }
}

bool WholeNumber(const std::string& text) {
    std::size_t digits = !text.empty() && text[0] == '-' ? 1 : 0;
    return digits < text.size() && text.find_first_not_of("0123456789", digits) == std::string::npos;
}

double Percentile(std::vector<double>& sorted, double p) {
    if (sorted.empty()) return 0;
    std::size_t index = static_cast<std::size_t>(p * (sorted.size() - 1) + 0.5);
    return sorted[std::min(index, sorted.size() - 1)];
}

void RaiseHandleLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

int Clients(std::uint16_t port, int count, double rate, double seconds, bool pipeline) {
    std::string frame;
    std::vector<std::string> requests;
    for (const SimulatorValue& v : SimulatorValues) {
        requests.push_back(std::to_string(v.offset) + "," + v.sizeText + "," + v.codeText + std::string(1, '\0'));
        frame += requests.back();
    }
    std::mutex mutex;
    std::vector<double> times;  // ms, every reply
    std::atomic<long> errors{0}, frames{0}, late{0}, connectFailures{0};
    std::string firstError;
    auto error = [&](const std::string& what) {
        if (errors++ == 0) {
            std::lock_guard<std::mutex> lock(mutex);
            firstError = what;
        }
    };
    const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / rate));
    const Clock::time_point start = Clock::now() + std::chrono::milliseconds(200);
    const Clock::time_point end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    std::vector<std::thread> threads;
    for (int c = 0; c < count; ++c) {
        threads.emplace_back([&, c] {
            int fd = Connect(port);
            if (fd < 0) {
                ++connectFailures;
                error("connect failed: " + std::string(std::strerror(errno)));
                return;
            }
            std::vector<double> mine;
            std::string pending, reply;
            // Clients start spread over one period, as instruments started at different times.
            Clock::time_point next = start + period * c / count;
            while (next < end) {
                std::this_thread::sleep_until(next);
                bool ok = true;
                if (pipeline) {
                    Clock::time_point sent = Clock::now();
                    ok = SendAll(fd, frame);
                    for (std::size_t i = 0; ok && i < requests.size(); ++i) {
                        ok = ReadReply(fd, pending, reply, 2000);
                        if (ok) mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
                        if (ok && !WholeNumber(reply)) error("reply \"" + reply + "\"");
                    }
                } else {
                    for (std::size_t i = 0; ok && i < requests.size(); ++i) {
                        Clock::time_point sent = Clock::now();
                        ok = SendAll(fd, requests[i]) && ReadReply(fd, pending, reply, 2000);
                        if (ok) mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
                        if (ok && !WholeNumber(reply)) error("reply \"" + reply + "\"");
                    }
                }
                if (!ok) {
                    error("connection closed or no reply within 2 s");
                    break;
                }
                ++frames;
                next += period;
                if (Clock::now() > next) {
                    ++late;
                    next = Clock::now();
                }
            }
            close(fd);
            std::lock_guard<std::mutex> lock(mutex);
            times.insert(times.end(), mine.begin(), mine.end());
        });
    }
    for (std::thread& t : threads) t.join();
    std::sort(times.begin(), times.end());
    std::printf("clients %d pipeline %s rate %g seconds %g frames %ld frames_per_client_per_s %.1f replies %zu "
                "median_ms %.3f p99_ms %.3f max_ms %.3f late %ld errors %ld connect_failures %ld%s%s\n",
                count, pipeline ? "yes" : "no", rate, seconds, frames.load(), frames.load() / seconds / count,
                times.size(), Percentile(times, 0.5), Percentile(times, 0.99), times.empty() ? 0.0 : times.back(),
                late.load(), errors.load(), connectFailures.load(), firstError.empty() ? "" : " first_error ",
                firstError.c_str());
    return 0;
}

int Hostile(std::uint16_t port, int idle, int trickle, double seconds) {
    RaiseHandleLimit();
    struct Held {
        int fd;
        bool trickles;
        Clock::time_point connected;
        bool closed = false;
        double closedAfter = 0;  // seconds from its own connection (a burst waits in the backlog)
    };
    std::vector<Held> held;
    held.reserve(static_cast<std::size_t>(idle + trickle));
    int failed = 0;
    // Notes the connections the server has closed, waiting up to waitMs for the first.
    auto sweep = [&](int waitMs) {
        std::vector<pollfd> entries;
        std::vector<Held*> owners;
        for (Held& h : held)
            if (!h.closed) {
                entries.push_back({h.fd, POLLIN, 0});
                owners.push_back(&h);
            }
        if (entries.empty() || poll(entries.data(), entries.size(), waitMs) <= 0) return;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (!(entries[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[64];
            if (recv(entries[i].fd, buffer, sizeof buffer, MSG_DONTWAIT) <= 0) {
                owners[i]->closed = true;
                owners[i]->closedAfter = std::chrono::duration<double>(Clock::now() - owners[i]->connected).count();
            }
        }
    };
    Clock::time_point start = Clock::now();
    for (int i = 0; i < idle + trickle; ++i) {
        int fd = Connect(port);
        if (fd < 0) {
            ++failed;
            continue;
        }
        held.push_back({fd, i >= idle, Clock::now()});
        if (i % 25 == 24) sweep(0);
    }
    const char request[] = "1408,4,5";
    std::size_t sentBytes = 0;
    Clock::time_point end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    Clock::time_point nextByte = Clock::now();
    while (Clock::now() < end) {
        if (Clock::now() >= nextByte) {
            // One byte of a request that never ends, each second (after its eight, blanks).
            char byte = sentBytes < sizeof request - 1 ? request[sentBytes] : ' ';
            for (Held& h : held)
                if (h.trickles && !h.closed) send(h.fd, &byte, 1, MSG_NOSIGNAL);
            ++sentBytes;
            nextByte += std::chrono::seconds(1);
        }
        sweep(100);
    }
    int closedAtOnce = 0, closedLater = 0, open = 0;
    double latest = 0;
    for (Held& h : held) {
        if (!h.closed) ++open;
        else if (h.closedAfter < 1.0) ++closedAtOnce;
        else {
            ++closedLater;
            latest = std::max(latest, h.closedAfter);
        }
        close(h.fd);
    }
    double connecting = std::chrono::duration<double>((held.empty() ? start : held.back().connected) - start).count();
    std::printf("hostile idle %d trickle %d seconds %g connect_failures %d connecting_s %.1f closed_at_once %d "
                "closed_later %d last_closed_after_s %.1f still_open %d\n",
                idle, trickle, seconds, failed, connecting, closedAtOnce, closedLater, latest, open);
    return 0;
}

int Churn(std::uint16_t port, long count) {
    const std::string request("1408,4,5\0", 9);
    long failures = 0;
    Clock::time_point start = Clock::now();
    for (long i = 0; i < count; ++i) {
        int fd = Connect(port);
        std::string pending, reply;
        if (fd < 0 || !SendAll(fd, request) || !ReadReply(fd, pending, reply, 2000)) ++failures;
        if (fd >= 0) close(fd);
    }
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    std::printf("churn connections %ld failures %ld ms_per_connection %.3f\n", count, failures, ms / (count ? count : 1));
    return 0;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: korva_load clients PORT N RATE SECONDS [pipeline]\n"
                 "       korva_load hostile PORT IDLE TRICKLE SECONDS\n"
                 "       korva_load churn PORT COUNT\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() < 3) return Usage();
    auto port = static_cast<std::uint16_t>(std::atoi(args[1].c_str()));
    if (args[0] == "clients" && (args.size() == 5 || args.size() == 6)) {
        int count = std::atoi(args[2].c_str());
        double rate = std::atof(args[3].c_str()), seconds = std::atof(args[4].c_str());
        if (count < 1 || count > 1000 || !(rate > 0) || rate > 1000 || !(seconds > 0) || seconds > 600) return Usage();
        return Clients(port, count, rate, seconds, args.size() == 6 && args[5] == "pipeline");
    }
    if (args[0] == "hostile" && args.size() == 5) {
        int idle = std::atoi(args[2].c_str()), trickle = std::atoi(args[3].c_str());
        double seconds = std::atof(args[4].c_str());
        if (idle < 0 || trickle < 0 || idle + trickle > 5000 || !(seconds > 0) || seconds > 600) return Usage();
        return Hostile(port, idle, trickle, seconds);
    }
    if (args[0] == "churn" && args.size() == 3) {
        long count = std::atol(args[2].c_str());
        if (count < 1 || count > 1000000) return Usage();
        return Churn(port, count);
    }
    return Usage();
}
