#pragma once
// Random bytes for session ids, from the operating system's cryptographic source. A seam, so that
// tests can hand the tracker fixed bytes or none at all.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace playtally {

class RandomSource {
public:
    RandomSource() = default;
    RandomSource(const RandomSource&) = delete;
    RandomSource& operator=(const RandomSource&) = delete;
    virtual ~RandomSource() = default;

    // Fills all of `bytes`, or reports false when the source has none to give.
    virtual bool fill(std::span<std::uint8_t> bytes) = 0;
};

// The operating system's cryptographic random source; safe to use from any thread.
RandomSource& systemRandomSource();

// A random version-4 UUID written as 32 lowercase hexadecimal digits without hyphens; nothing
// when no random bytes can be had.
std::optional<std::string> newSessionId(RandomSource& random);

} // namespace playtally
