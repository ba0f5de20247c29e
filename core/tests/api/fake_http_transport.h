#pragma once
// An in-memory transport for tests: it records every request and answers from a queue, or
// through a responder when the queue is empty. With neither, a call fails like a lost network.
// Unlike the real transports it serves one thread only.

#include "api/http_transport.h"

#include <deque>
#include <functional>
#include <vector>

namespace playtally {

class FakeHttpTransport final : public HttpTransport {
public:
    struct Sent {
        HttpRequest request;
        std::chrono::milliseconds timeLimit;
    };

    void answer(int status, std::string body = {}, std::string date = {}) {
        queued_.push_back(HttpResponse{status, std::move(body), std::move(date)});
    }
    void failWith(std::string message) {
        queued_.push_back(std::unexpected(TransportFailure{std::move(message)}));
    }
    void setResponder(std::function<HttpResult(const HttpRequest&)> responder) {
        responder_ = std::move(responder);
    }

    const std::vector<Sent>& sent() const { return sent_; }
    std::size_t queuedAnswers() const { return queued_.size(); }

    HttpResult send(const HttpRequest& request, std::chrono::milliseconds timeLimit) override {
        sent_.push_back(Sent{request, timeLimit});
        if (!queued_.empty()) {
            HttpResult next = std::move(queued_.front());
            queued_.pop_front();
            return next;
        }
        if (responder_) {
            return responder_(request);
        }
        return std::unexpected(TransportFailure{"no answer queued"});
    }

    // Answers come at once; the cut-off is only recorded.
    void endCallsBy(std::chrono::steady_clock::time_point latest) override {
        cutoffs.push_back(latest);
    }
    std::vector<std::chrono::steady_clock::time_point> cutoffs;

private:
    std::deque<HttpResult> queued_;
    std::function<HttpResult(const HttpRequest&)> responder_;
    std::vector<Sent> sent_;
};

} // namespace playtally
