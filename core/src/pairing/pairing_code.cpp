#include "pairing/pairing_code.h"

#include "api/http_date.h"
#include "platform/rfc3339.h"

#include <algorithm>

namespace playtally {
namespace {

// The longest code lifetime honoured, whatever the service says: a code must not stay on screen
// long after the service has forgotten it.
constexpr std::int64_t kLongestLifetimeSeconds = 600;

bool isAsciiAlnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

} // namespace

std::string displayCode(std::string_view code) {
    std::string kept;
    for (const char c : code) {
        if (isAsciiAlnum(c)) {
            kept.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
        }
    }
    if (kept.size() == 6) {
        kept.insert(3, 1, '-');
    }
    return kept;
}

std::int64_t codeLifetime(std::string_view expiresAt, std::string_view answeredAt,
                          std::int64_t receivedAt) {
    const auto expires = parseRfc3339(expiresAt);
    if (!expires) {
        return kLongestLifetimeSeconds;
    }
    if (const auto serviceNow = parseHttpDate(answeredAt)) {
        return std::clamp<std::int64_t>((*expires - *serviceNow) / 1000, 0,
                                        kLongestLifetimeSeconds);
    }
    const std::int64_t byThisClock = (*expires - receivedAt) / 1000;
    return byThisClock <= 0 ? kLongestLifetimeSeconds
                            : std::min(byThisClock, kLongestLifetimeSeconds);
}

std::int64_t secondsLeft(std::int64_t lifetimeSeconds,
                         std::chrono::steady_clock::duration sinceArrival) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(sinceArrival).count();
    return std::max<std::int64_t>(lifetimeSeconds - elapsed, 0);
}

} // namespace playtally
