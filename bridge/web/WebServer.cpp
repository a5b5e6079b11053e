// The web server on Boost.Beast: one Asio thread runs the listener, the requests and the
// pages' WebSockets. The source's thread only stores the latest sample and nudges that thread;
// every connection and timer is touched by the Asio thread alone.
// A page that reads slowly never piles messages up: while one is on its way, only the newest
// waits behind it, and one that takes longer than the request time limit ends the connection.
#include "bridge/web/WebServer.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// A request's header may be this large; a request with a body is refused.
constexpr std::size_t MaxRequestHeader = 8192;
// What a page may send (it sends nothing; a browser may send a close frame with a reason).
constexpr std::size_t MaxPageMessage = 1024;
constexpr auto TickEvery = std::chrono::milliseconds(250);
constexpr auto LingerAtStop = std::chrono::seconds(2);
// The page is the only one allowed to frame, script or fetch what the bridge serves.
constexpr char SecurityPolicy[] =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' blob:; frame-ancestors 'none'";

class PageSession;

// A tag for a reply's body (FNV-1a, 64 bits): a page loaded again gets "not modified" for
// pictures that stayed the same instead of their megabytes.
std::string EntityTag(const std::string& body) {
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : body) hash = (hash ^ c) * 1099511628211ull;
    char text[24];
    std::snprintf(text, sizeof text, "\"%016llx\"", static_cast<unsigned long long>(hash));
    return text;
}

class Connection {
public:
    explicit Connection(WebServer::Impl& server);
    virtual ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    // Cuts the connection off; what it waits for ends with an error.
    virtual void Close() = 0;

protected:
    WebServer::Impl& server_;
};

}  // namespace

struct WebServer::Impl {
    Impl(WebSite s, WebLimits l) : site(std::move(s)), limits(l) {}

    WebSite site;
    WebLimits limits;
    // Declared before the io_context: connections still held by its handlers count down as
    // it goes.
    std::atomic<std::size_t> connections{0};
    std::atomic<std::size_t> pages{0};
    std::atomic<std::uint16_t> port{0};

    asio::io_context io{1};
    tcp::acceptor acceptor{io};
    asio::steady_timer pushTimer{io};
    asio::steady_timer tickTimer{io};
    asio::steady_timer acceptPause{io};
    std::thread thread;
    std::future<void> finished;

    // The Asio thread's own.
    std::vector<std::weak_ptr<Connection>> open;
    std::vector<std::weak_ptr<PageSession>> pageList;
    std::string sentText;
    Clock::time_point sentAt{};
    bool pushArmed = false;

    // Shared with the source's thread.
    std::mutex valuesMutex;
    RawFlightValues latest;
    Clock::time_point lastSample{};
    bool sampled = false;
    std::atomic<bool> pushQueued{false};
    std::atomic<bool> running{false};

    void Accept();
    void Tick();
    void Push(bool beat);
    std::string CurrentText();
    void AddPage(const std::shared_ptr<PageSession>& page);
    void Shutdown();
};

namespace {

Connection::Connection(WebServer::Impl& server) : server_(server) {
    ++server_.connections;
}

Connection::~Connection() {
    --server_.connections;
}

// One page's WebSocket: the values go out, whatever comes in is read and dropped.
class PageSession : public Connection, public std::enable_shared_from_this<PageSession> {
public:
    PageSession(WebServer::Impl& server, tcp::socket socket) : Connection(server), ws_(std::move(socket)) {}
    ~PageSession() override {
        if (counted_) --server_.pages;
    }

    void Start(http::request<http::empty_body> request) {
        request_ = std::move(request);
        beast::get_lowest_layer(ws_).expires_never();
        websocket::stream_base::timeout timeout{};
        timeout.handshake_timeout = server_.limits.requestTime;
        timeout.idle_timeout = server_.limits.pageIdle;
        timeout.keep_alive_pings = true;
        ws_.set_option(timeout);
        ws_.read_message_max(MaxPageMessage);
        ws_.set_option(websocket::stream_base::decorator(
            [](websocket::response_type& response) { response.set(http::field::server, "korva-bridge"); }));
        ws_.async_accept(request_, [self = shared_from_this()](beast::error_code ec) { self->OnAccepted(ec); });
    }

    void Close() override {
        open_ = false;
        beast::error_code ignored;
        beast::get_lowest_layer(ws_).socket().close(ignored);
    }

    void Send(const std::string& text) {
        if (!open_) return;
        if (writing_) {
            pending_ = text;
            hasPending_ = true;
            return;
        }
        outgoing_ = text;
        writing_ = true;
        writeStarted_ = Clock::now();
        ws_.text(true);
        ws_.async_write(asio::buffer(outgoing_),
                        [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnWritten(ec); });
    }

    bool WriteOverdue(Clock::time_point now) const {
        return writing_ && now - writeStarted_ > server_.limits.requestTime;
    }

private:
    void OnAccepted(beast::error_code ec) {
        if (ec) {
            Close();
            return;
        }
        open_ = true;
        counted_ = true;
        ++server_.pages;
        server_.AddPage(shared_from_this());
        Send(server_.CurrentText());
        Read();
    }

    void Read() {
        ws_.async_read(incoming_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) {
                self->Close();
                return;
            }
            self->incoming_.clear();
            self->Read();
        });
    }

    void OnWritten(beast::error_code ec) {
        writing_ = false;
        if (ec) {
            Close();
            return;
        }
        if (hasPending_) {
            hasPending_ = false;
            Send(std::string(std::move(pending_)));
        }
    }

    websocket::stream<beast::tcp_stream> ws_;
    http::request<http::empty_body> request_;
    beast::flat_buffer incoming_;
    std::string outgoing_, pending_;
    Clock::time_point writeStarted_{};
    bool open_ = false, counted_ = false, writing_ = false, hasPending_ = false;
};

// Plain requests on one connection, one after the other, until the client is done, a limit
// is passed, or the request asks for the values' WebSocket.
class HttpSession : public Connection, public std::enable_shared_from_this<HttpSession> {
public:
    HttpSession(WebServer::Impl& server, tcp::socket socket)
        : Connection(server), stream_(std::move(socket)), buffer_(2 * MaxRequestHeader) {}

    void Start() { ReadRequest(); }

    void Close() override {
        beast::error_code ignored;
        stream_.socket().close(ignored);
    }

private:
    void ReadRequest() {
        parser_.emplace();
        parser_->header_limit(MaxRequestHeader);
        parser_->body_limit(0);
        stream_.expires_after(server_.limits.requestTime);
        http::async_read(stream_, buffer_, *parser_,
                         [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnRequest(ec); });
    }

    void OnRequest(beast::error_code ec) {
        // Too slow, too large, with a body, malformed or closed: the connection ends.
        if (ec) {
            Close();
            return;
        }
        const http::request<http::empty_body>& request = parser_->get();
        if (websocket::is_upgrade(request) && request.target() == ValuesPath) {
            auto page = std::make_shared<PageSession>(server_, stream_.release_socket());
            server_.open.push_back(page);
            page->Start(parser_->release());
            return;
        }
        response_ = {};
        response_.version(request.version());
        response_.keep_alive(request.keep_alive());
        response_.set(http::field::server, "korva-bridge");
        response_.set(http::field::cache_control, "no-cache");
        response_.set("X-Content-Type-Options", "nosniff");
        response_.set("Content-Security-Policy", SecurityPolicy);
        if (request.method() == http::verb::get || request.method() == http::verb::head) {
            WebReply reply = server_.site.Get(std::string(request.target()));
            response_.result(static_cast<unsigned>(reply.status));
            response_.set(http::field::content_type, reply.contentType);
            if (reply.status == 200) {
                const std::string tag = EntityTag(reply.body);
                response_.set(http::field::etag, tag);
                if (request[http::field::if_none_match] == tag) reply.status = 304;
            }
            // "No content" and "not modified" carry no body and say no length.
            if (reply.status == 304 || reply.status == 204) {
                response_.result(static_cast<unsigned>(reply.status));
            } else {
                response_.content_length(reply.body.size());
                if (request.method() == http::verb::get) response_.body() = std::move(reply.body);
            }
        } else {
            response_.result(http::status::method_not_allowed);
            response_.set(http::field::allow, "GET, HEAD");
            response_.set(http::field::content_type, "text/plain; charset=utf-8");
            response_.body() = "korva-bridge serves pages to read, nothing to change\n";
            response_.content_length(response_.body().size());
        }
        stream_.expires_after(server_.limits.requestTime);
        http::async_write(stream_, response_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            self->OnWritten(ec);
        });
    }

    void OnWritten(beast::error_code ec) {
        if (ec) {
            Close();
            return;
        }
        if (!response_.keep_alive()) {
            beast::error_code ignored;
            stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
            return;
        }
        ReadRequest();
    }

    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::empty_body>> parser_;
    http::response<http::string_body> response_;
};

}  // namespace

void WebServer::Impl::Accept() {
    acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
        if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
        if (ec) {
            // Out of descriptors, for one: try again in a moment rather than spin.
            acceptPause.expires_after(std::chrono::milliseconds(50));
            acceptPause.async_wait([this](beast::error_code waited) {
                if (!waited) Accept();
            });
            return;
        }
        beast::error_code ignored;
        if (connections.load() >= limits.maxConnections) {
            socket.close(ignored);
        } else {
            socket.set_option(tcp::no_delay(true), ignored);
            auto session = std::make_shared<HttpSession>(*this, std::move(socket));
            open.push_back(session);
            session->Start();
        }
        Accept();
    });
}

void WebServer::Impl::Tick() {
    tickTimer.expires_after(TickEvery);
    tickTimer.async_wait([this](beast::error_code ec) {
        if (ec) return;
        const Clock::time_point now = Clock::now();
        auto gone = [](const auto& weak) { return weak.expired(); };
        open.erase(std::remove_if(open.begin(), open.end(), gone), open.end());
        pageList.erase(std::remove_if(pageList.begin(), pageList.end(), gone), pageList.end());
        for (const auto& weak : pageList)
            if (auto page = weak.lock())
                if (page->WriteOverdue(now)) page->Close();
        Push(true);
        Tick();
    });
}

std::string WebServer::Impl::CurrentText() {
    std::lock_guard<std::mutex> lock(valuesMutex);
    const bool live = sampled && Clock::now() - lastSample < limits.silentAfter;
    return ValuesMessage(latest, live);
}

void WebServer::Impl::Push(bool beat) {
    std::string text = CurrentText();
    const Clock::time_point now = Clock::now();
    if (text == sentText && !(beat && now - sentAt >= limits.heartbeat)) return;
    if (now - sentAt < MinPushInterval) {
        if (!pushArmed) {
            pushArmed = true;
            pushTimer.expires_at(sentAt + MinPushInterval);
            pushTimer.async_wait([this](beast::error_code ec) {
                pushArmed = false;
                if (!ec) Push(false);
            });
        }
        return;
    }
    sentText = std::move(text);
    sentAt = now;
    for (const auto& weak : pageList)
        if (auto page = weak.lock()) page->Send(sentText);
}

void WebServer::Impl::AddPage(const std::shared_ptr<PageSession>& page) {
    pageList.push_back(page);
}

void WebServer::Impl::Shutdown() {
    beast::error_code ignored;
    acceptor.close(ignored);
    pushTimer.cancel();
    tickTimer.cancel();
    acceptPause.cancel();
    for (const auto& weak : open)
        if (auto connection = weak.lock()) connection->Close();
}

WebServer::WebServer(WebSite site, WebLimits limits) : impl_(std::make_unique<Impl>(std::move(site), limits)) {}

WebServer::~WebServer() {
    Stop();
}

bool WebServer::Start(const std::string& bindAddress, std::uint16_t port, std::string& error) {
    Impl& s = *impl_;
    if (s.thread.joinable()) {
        error = "the web server runs already";
        return false;
    }
    beast::error_code ec;
    const asio::ip::address_v4 address = asio::ip::make_address_v4(bindAddress, ec);
    if (ec) {
        error = "not an IPv4 address: " + bindAddress;
        return false;
    }
    const tcp::endpoint endpoint(address, port);
    s.acceptor.open(endpoint.protocol(), ec);
    if (ec) {
        error = "socket: " + ec.message();
        return false;
    }
#ifdef _WIN32
    // Winsock's SO_REUSEADDR would let a second server take the port over from the first;
    // exclusive use makes the second one fail as it does on Linux.
    s.acceptor.set_option(asio::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>(true), ec);
#else
    // A bridge restarted on the same port must not wait for the old connections to time out.
    s.acceptor.set_option(asio::socket_base::reuse_address(true), ec);
#endif
    s.acceptor.bind(endpoint, ec);
    if (!ec) s.acceptor.listen(64, ec);
    if (ec) {
        error = ec == asio::error::address_in_use
                    ? "web port " + std::to_string(port) + " is in use"
                    : "cannot listen on web port " + std::to_string(port) + ": " + ec.message();
        beast::error_code ignored;
        s.acceptor.close(ignored);
        return false;
    }
    s.port = s.acceptor.local_endpoint(ec).port();
    s.io.restart();
    s.Accept();
    s.Tick();
    std::promise<void> done;
    s.finished = done.get_future();
    s.running = true;
    s.thread = std::thread([&s, done = std::move(done)]() mutable {
        s.io.run();
        done.set_value();
    });
    return true;
}

std::uint16_t WebServer::Port() const {
    return impl_->port.load();
}

void WebServer::Stop() {
    Impl& s = *impl_;
    if (!s.thread.joinable()) return;
    s.running = false;
    asio::post(s.io, [&s] { s.Shutdown(); });
    // The thread ends once nothing is left to wait for; a connection that lingers is cut off.
    if (s.finished.wait_for(LingerAtStop) != std::future_status::ready) s.io.stop();
    s.thread.join();
    s.open.clear();
    s.pageList.clear();
    s.sentText.clear();
    s.port = 0;
}

void WebServer::Publish(const RawFlightValues& raw) {
    Impl& s = *impl_;
    {
        std::lock_guard<std::mutex> lock(s.valuesMutex);
        s.latest = raw;
        s.lastSample = Clock::now();
        s.sampled = true;
    }
    if (s.running && !s.pushQueued.exchange(true)) {
        asio::post(s.io, [&s] {
            s.pushQueued = false;
            s.Push(false);
        });
    }
}

std::size_t WebServer::ConnectedPages() const {
    return impl_->pages.load();
}

std::size_t WebServer::OpenConnections() const {
    return impl_->connections.load();
}
