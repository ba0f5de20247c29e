#include "pairing/pairing_code.h"

#include "platform/rfc3339.h"

#include <algorithm>

namespace playtally {
namespace {

// The longest code lifetime honoured, whatever the service says: a PC clock that is hours off
// must not keep a code on screen long after the service has forgotten it.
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

std::int64_t secondsLeft(std::string_view expiresAt, std::int64_t receivedAt, std::int64_t now) {
    std::int64_t lifetime = kLongestLifetimeSeconds;
    if (const auto expires = parseRfc3339(expiresAt)) {
        lifetime =
            std::clamp<std::int64_t>((*expires - receivedAt) / 1000, 0, kLongestLifetimeSeconds);
    }
    // A clock set back after the code arrived must not stretch the countdown past its lifetime.
    const std::int64_t elapsed = std::max<std::int64_t>((now - receivedAt) / 1000, 0);
    return std::max<std::int64_t>(lifetime - elapsed, 0);
}

} // namespace playtally
