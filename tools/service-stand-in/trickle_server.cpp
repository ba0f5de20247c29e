#include "trickle_server.h"

#include "api/http_transport.h"
#include "certificates.h"
#include "text/ascii.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace playtally::standin {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kByteGap{500};

const std::vector<std::string> kBehaviours{"silent",        "tls-trickle", "head-trickle",
                                           "body-trickle",  "redirect",    "body-at-cap",
                                           "body-over-cap", "proxy-auth",  "target"};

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

} // namespace

struct TrickleServer::Listener {
    std::string behaviour;
    int socket = -1;
    std::thread acceptor;
    std::vector<std::thread> connections;
};

TrickleServer::TrickleServer(std::filesystem::path certFolder)
    : certFolder_(std::move(certFolder)) {}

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
