#pragma once
// A peer that misbehaves in time, for the tests of the transports' one overall limit: on
// 127.0.0.1 it listens on one port per behaviour and keeps every connection for at most
// kLongestConnection. It shares the stand-in's TLS identity, so clients that trust the stand-in
// reach it over HTTPS.
//
//   silent        accepts and says nothing
//   tls-trickle   starts a TLS handshake record and sends it one byte every half second
//   head-trickle  completes TLS, then sends the answer's head one byte every half second
//   body-trickle  completes TLS and the head, then sends the body one byte every half second
//   redirect      answers 302 with a Location on the port of "target"
//   body-at-cap   answers 200 with a heartbeat answer exactly as long as the client's cap on
//                 answer bodies
//   body-over-cap the same answer one byte longer
//   proxy-auth    a proxy (plain TCP) that answers every request, tunnel or not, with 407
//   proxy-refuse  a proxy (plain TCP) that refuses every tunnel with 403, as one barring a host
//   target        answers 200 {}; GET /authorization-seen answers how many requests it received
//                 with an Authorization header
//   slow-service  a service that is well but slow to take sessions: answers the heartbeat and the
//                 known-games list at once, and each upload (every session logged) only after
//                 the upload delay given at construction

#include <atomic>
#include <chrono>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace playtally::standin {

inline constexpr std::chrono::seconds kLongestConnection{30};

// What the slow service has been sent and has answered.
struct SlowServiceLog;

class TrickleServer {
public:
    // A delay the slow service takes over each upload, short enough for a test to wait out
    // twenty of them.
    static constexpr std::chrono::milliseconds kDefaultUploadDelay{100};

    explicit TrickleServer(std::filesystem::path certFolder,
                           std::chrono::milliseconds uploadDelay = kDefaultUploadDelay);
    ~TrickleServer();
    TrickleServer(const TrickleServer&) = delete;
    TrickleServer& operator=(const TrickleServer&) = delete;

    std::expected<void, std::string> start();
    void stop();

    // Behaviour name -> port, once started.
    const std::map<std::string, int>& ports() const { return ports_; }
    // "silent=41001;tls-trickle=41002;...", how the ports reach a test in another process.
    std::string portList() const;

    // What the slow service has seen: uploads that arrived, uploads it answered (a client that
    // hung up first gets none), and the distinct sessions those answers logged.
    std::size_t uploadsReceived() const;
    std::size_t uploadsAnswered() const;
    std::size_t sessionsLogged() const;

private:
    struct Listener;
    void serve(Listener& listener);
    void handle(const std::string& behaviour, int socket);

    std::filesystem::path certFolder_;
    std::shared_ptr<void> tls_; // the SSL_CTX, freed with its own function
    std::map<std::string, int> ports_;
    std::vector<std::unique_ptr<Listener>> listeners_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> authorizationSeen_{0};
    std::chrono::milliseconds uploadDelay_;
    std::unique_ptr<SlowServiceLog> uploads_;
};

} // namespace playtally::standin
