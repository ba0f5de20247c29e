#include "trickle_server.h"

#include "api/http_transport.h"
#include "certificates.h"
#include "text/ascii.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <mutex>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <openssl/ssl.h>
#include <optional>
#include <poll.h>
#include <set>
#include <sys/socket.h>
#include <unistd.h>

namespace playtally::standin {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kByteGap{500};

const std::vector<std::string> kBehaviours{
    "silent",        "tls-trickle", "head-trickle", "body-trickle", "redirect",    "body-at-cap",
    "body-over-cap", "proxy-auth",  "proxy-refuse", "target",       "slow-service"};

struct SslFree {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
};

// One connection: its socket, when it must end at the latest, and the server's stop flag.
class Connection {
public:
    Connection(int socket, const std::atomic<bool>& stopping)
        : socket_(socket), stopping_(stopping), endAt_(Clock::now() + kLongestConnection) {
        timeval wait{1, 0}; // a read never blocks long, so stop() is heard
        setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    }
    ~Connection() { ::close(socket_); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool over() const { return stopping_ || Clock::now() >= endAt_; }

    // Waits `gap`, waking early only to end the connection.
    bool pause(std::chrono::milliseconds gap) const {
        const auto until = Clock::now() + gap;
        while (Clock::now() < until) {
            if (over()) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return !over();
    }

    bool startTls(SSL_CTX* context) {
        ssl_.reset(SSL_new(context));
        SSL_set_fd(ssl_.get(), socket_);
        while (!over()) {
            const int done = SSL_accept(ssl_.get());
            if (done == 1) {
                return true;
            }
            if (SSL_get_error(ssl_.get(), done) != SSL_ERROR_WANT_READ) {
                return false;
            }
        }
        return false;
    }

    bool write(std::string_view bytes) {
        const int sent =
            ssl_ ? SSL_write(ssl_.get(), bytes.data(), static_cast<int>(bytes.size()))
                 : static_cast<int>(::send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL));
        return sent >= 0 && static_cast<std::size_t>(sent) == bytes.size();
    }

    // Sends each byte on its own, kByteGap apart, until the text ends or the connection is over.
    void trickle(std::string_view bytes) {
        for (const char byte : bytes) {
            if (!write(std::string_view(&byte, 1)) || !pause(kByteGap)) {
                return;
            }
        }
    }

    // The request's head (lower-cased header names kept as sent), once it has fully arrived.
    std::string readHead() {
        std::string head;
        char chunk[4096];
        while (!over() && head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
            const int got = read(chunk, sizeof chunk);
            if (got > 0) {
                head.append(chunk, static_cast<std::size_t>(got));
            } else if (got < 0) {
                break;
            }
        }
        return head;
    }

    // Bytes read, 0 when none arrived within the socket's wait, -1 when the connection ended.
    int read(char* into, int size) {
        if (ssl_) {
            const int got = SSL_read(ssl_.get(), into, size);
            return got > 0 ? got : SSL_get_error(ssl_.get(), got) == SSL_ERROR_WANT_READ ? 0 : -1;
        }
        const auto got = ::recv(socket_, into, static_cast<std::size_t>(size), 0);
        return got > 0 ? static_cast<int>(got) : got < 0 && errno == EAGAIN ? 0 : -1;
    }

    // Ends the answer without losing it: closing with the request's body still unread would
    // reset the connection, and the client could lose the end of a long answer still in flight.
    void closeGently() {
        ::shutdown(socket_, SHUT_WR);
        char drained[4096];
        while (!over()) {
            const auto got = ::recv(socket_, drained, sizeof drained, 0);
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
                return;
            }
        }
    }

    void holdOpen() const {
        while (pause(kByteGap)) {
        }
    }

private:
    int socket_;
    const std::atomic<bool>& stopping_;
    Clock::time_point endAt_;
    std::unique_ptr<SSL, SslFree> ssl_;
};

std::string answerHead(int status, std::string_view reason, std::string_view extraHeaders,
                       std::size_t bodyLength) {
    return "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) +
           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(bodyLength) +
           "\r\nConnection: close\r\n" + std::string(extraHeaders) + "\r\n";
}

std::string answerOk(std::string_view body) {
    return answerHead(200, "OK", "", body.size()) + std::string(body);
}

// A heartbeat answer padded with white space to `length` bytes.
std::string heartbeatAnswerOf(std::size_t length) {
    const std::string_view start = "{\"tracked\":true";
    return std::string(start) + std::string(length - start.size() - 1, ' ') + "}";
}

// The value of a header in a head whose names are lower-cased, empty when it has none.
std::string headerValue(const std::string& lowerHead, const std::string& name) {
    const auto at = lowerHead.find("\r\n" + name + ":");
    if (at == std::string::npos) {
        return {};
    }
    const auto start = at + name.size() + 3;
    const auto end = lowerHead.find("\r\n", start);
    const auto value = lowerHead.substr(start, end == std::string::npos ? end : end - start);
    return value.substr(std::min(value.size(), value.find_first_not_of(' ')));
}

// The most a body may claim, as the service stand-in allows: a full batch is far less.
constexpr std::size_t kMaxBody = 1 << 20;

// The request's body: what came after its head, then the rest up to its Content-Length, asked
// for first when the client waits to be told to go on. Nothing when the client hung up first or
// claims more than kMaxBody.
std::optional<std::string> readBody(Connection& connection, const std::string& head) {
    const std::string lower = asciiLowered(head);
    const std::string length = headerValue(lower, "content-length");
    std::size_t wanted = 0;
    if (std::from_chars(length.data(), length.data() + length.size(), wanted).ec != std::errc() ||
        wanted > kMaxBody) {
        return std::nullopt;
    }
    std::string body = head.substr(std::min(head.size(), head.find("\r\n\r\n") + 4));
    if (body.size() < wanted && headerValue(lower, "expect") == "100-continue" &&
        !connection.write("HTTP/1.1 100 Continue\r\n\r\n")) {
        return std::nullopt;
    }
    char chunk[4096];
    while (body.size() < wanted && !connection.over()) {
        const int got = connection.read(chunk, sizeof chunk);
        if (got < 0) {
            return std::nullopt;
        }
        body.append(chunk, static_cast<std::size_t>(got));
    }
    return body.size() >= wanted ? std::optional(body) : std::nullopt;
}

} // namespace

struct SlowServiceLog {
    std::mutex mutex;
    std::size_t received = 0;
    std::size_t answered = 0;
    std::set<std::string> sessions;
};

namespace {

// An upload's answer with each of its sessions logged, and their ids; nothing when the body is
// no upload.
std::optional<std::pair<std::string, std::vector<std::string>>>
loggedAnswerOf(const std::string& body) {
    using Json = nlohmann::json;
    const Json sent = Json::parse(body, nullptr, false);
    if (!sent.is_object() || !sent.contains("sessions") || !sent["sessions"].is_array()) {
        return std::nullopt;
    }
    Json results = Json::array();
    std::vector<std::string> ids;
    for (const Json& session : sent["sessions"]) {
        const Json id = session.value("clientSessionId", Json());
        if (!id.is_string()) {
            return std::nullopt;
        }
        ids.push_back(id.get<std::string>());
        results.push_back({{"clientSessionId", id}, {"status", "logged"}});
    }
    return std::pair(Json{{"results", results}}.dump(), std::move(ids));
}

// Sends the whole answer and ends the connection without losing it.
void answer(Connection& connection, const std::string& text) {
    if (connection.write(text)) {
        connection.closeGently();
    }
}

// The slow service's answer to one request, each upload held for `delay` first.
void serveSlowly(Connection& connection, const std::string& head, std::chrono::milliseconds delay,
                 SlowServiceLog& log) {
    const std::string lower = asciiLowered(head);
    const std::string authorization = headerValue(lower, "authorization");
    if (!authorization.starts_with("bearer ") || authorization.size() == 7) {
        return answer(connection, answerHead(401, "Unauthorized", "", 0));
    }
    if (lower.starts_with("post /device/heartbeat ")) {
        return answer(connection, answerOk(R"({"tracked":true})"));
    }
    if (lower.starts_with("get /device/known-games ")) {
        return answer(connection, answerOk(R"({"version":1,"games":[]})"));
    }
    if (!lower.starts_with("post /device/sessions ")) {
        return answer(connection, answerHead(404, "Not Found", "", 0));
    }
    const auto body = readBody(connection, head);
    const auto logged = body ? loggedAnswerOf(*body) : std::nullopt;
    if (!logged) {
        return answer(connection, answerHead(400, "Bad Request", "", 0));
    }
    {
        const std::lock_guard lock(log.mutex);
        ++log.received;
    }
    if (!connection.pause(delay)) {
        return;
    }
    {
        // Counted before the client can have read it: whatever it does next comes later.
        const std::lock_guard lock(log.mutex);
        ++log.answered;
        log.sessions.insert(logged->second.begin(), logged->second.end());
    }
    answer(connection, answerOk(logged->first));
}

} // namespace

struct TrickleServer::Listener {
    std::string behaviour;
    int socket = -1;
    std::thread acceptor;
    std::vector<std::thread> connections;
};

TrickleServer::TrickleServer(std::filesystem::path certFolder,
                             std::chrono::milliseconds uploadDelay)
    : certFolder_(std::move(certFolder)), uploadDelay_(uploadDelay),
      uploads_(std::make_unique<SlowServiceLog>()) {}

TrickleServer::~TrickleServer() {
    stop();
}

std::expected<void, std::string> TrickleServer::start() {
    // Clients hang up on this peer all the time; writing to them must not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    const auto files = ensureCertificates(certFolder_);
    if (!files) {
        return std::unexpected(files.error());
    }
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    tls_ = std::shared_ptr<void>(context, [](void* c) { SSL_CTX_free(static_cast<SSL_CTX*>(c)); });
    if (context == nullptr ||
        SSL_CTX_use_certificate_chain_file(context, files->serverCert.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(context, files->serverKey.c_str(), SSL_FILETYPE_PEM) != 1) {
        return std::unexpected("couldn't load the stand-in's certificate");
    }
    for (const std::string& behaviour : kBehaviours) {
        auto listener = std::make_unique<Listener>();
        listener->behaviour = behaviour;
        listener->socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener->socket < 0 ||
            ::bind(listener->socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener->socket, 16) != 0 ||
            ::getsockname(listener->socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            if (listener->socket >= 0) {
                ::close(listener->socket);
            }
            return std::unexpected("couldn't listen on 127.0.0.1 for " + behaviour);
        }
        ports_[behaviour] = ntohs(address.sin_port);
        Listener& serving = *listener;
        listeners_.push_back(std::move(listener));
        serving.acceptor = std::thread([this, &serving] { serve(serving); });
    }
    return {};
}

void TrickleServer::stop() {
    stopping_ = true;
    for (auto& listener : listeners_) {
        if (listener->acceptor.joinable()) {
            listener->acceptor.join();
        }
        for (auto& connection : listener->connections) {
            connection.join();
        }
        ::close(listener->socket);
    }
    listeners_.clear();
}

std::string TrickleServer::portList() const {
    std::string list;
    for (const auto& [behaviour, port] : ports_) {
        list += (list.empty() ? "" : ";") + behaviour + "=" + std::to_string(port);
    }
    return list;
}

std::size_t TrickleServer::uploadsReceived() const {
    const std::lock_guard lock(uploads_->mutex);
    return uploads_->received;
}

std::size_t TrickleServer::uploadsAnswered() const {
    const std::lock_guard lock(uploads_->mutex);
    return uploads_->answered;
}

std::size_t TrickleServer::sessionsLogged() const {
    const std::lock_guard lock(uploads_->mutex);
    return uploads_->sessions.size();
}

void TrickleServer::serve(Listener& listener) {
    while (!stopping_) {
        pollfd waiting{listener.socket, POLLIN, 0};
        if (::poll(&waiting, 1, 100) <= 0) {
            continue;
        }
        const int socket = ::accept(listener.socket, nullptr, nullptr);
        if (socket >= 0) {
            listener.connections.emplace_back(
                [this, &listener, socket] { handle(listener.behaviour, socket); });
        }
    }
}

void TrickleServer::handle(const std::string& behaviour, int socket) {
    Connection connection(socket, stopping_);
    if (behaviour == "silent") {
        return connection.holdOpen();
    }
    if (behaviour == "proxy-auth") {
        connection.readHead();
        connection.write(answerHead(407, "Proxy Authentication Required",
                                    "Proxy-Authenticate: Basic realm=\"stand-in\"\r\n", 0));
        return;
    }
    if (behaviour == "proxy-refuse") {
        connection.readHead();
        connection.write(answerHead(403, "Forbidden", "", 0));
        return;
    }
    if (behaviour == "tls-trickle") {
        // A handshake record announcing 16 KiB, which then never stops arriving.
        connection.trickle(std::string("\x16\x03\x03\x40\x00", 5) + std::string(16384, '\x02'));
        return;
    }
    auto* context = static_cast<SSL_CTX*>(tls_.get());
    if (!connection.startTls(context)) {
        return;
    }
    const std::string head = connection.readHead();
    if (behaviour == "slow-service") {
        return serveSlowly(connection, head, uploadDelay_, *uploads_);
    }
    if (behaviour == "head-trickle") {
        return connection.trickle("HTTP/1.1 200 OK\r\nX-Slow: " + std::string(4096, 'a'));
    }
    if (behaviour == "body-trickle") {
        const std::string body = "{\"tracked\":true" + std::string(4096, ' ') + "}";
        if (connection.write(answerHead(200, "OK", "", body.size()))) {
            connection.trickle(body);
        }
        return;
    }
    if (behaviour == "body-at-cap" || behaviour == "body-over-cap") {
        connection.write(
            answerOk(heartbeatAnswerOf(kAnswerBodyLimit + (behaviour == "body-over-cap" ? 1 : 0))));
        return connection.closeGently();
    }
    if (behaviour == "redirect") {
        connection.write(
            answerHead(302, "Found",
                       "Location: https://127.0.0.1:" + std::to_string(ports_.at("target")) +
                           "/device/heartbeat\r\n",
                       0));
        return;
    }
    // target
    const std::string lower = asciiLowered(head);
    if (lower.starts_with("get /authorization-seen ")) {
        connection.write(answerOk(std::to_string(authorizationSeen_.load())));
        return;
    }
    if (lower.find("\r\nauthorization:") != std::string::npos) {
        ++authorizationSeen_;
    }
    connection.write(answerOk("{}"));
}

} // namespace playtally::standin
