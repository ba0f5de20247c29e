/*
 * Builds a session id from 16 random bytes, stamped as a version-4 UUID.
 */
#include "state/random_source.h"

#include <array>

namespace playtally {

std::optional<std::string> newSessionId(RandomSource& random) {
    std::array<std::uint8_t, 16> bytes{};
    if (!random.fill(bytes)) {
        return std::nullopt;
    }
    // RFC 9562: the version nibble says 4 (random), the variant bits say 10.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string id;
    id.reserve(bytes.size() * 2);
    for (const std::uint8_t byte : bytes) {
        // Each byte gives two digits, high nibble first: 0x4a gives "4a".
        id.push_back(kHex[byte >> 4]);
        id.push_back(kHex[byte & 0x0F]);
    }
    return id;
}

} // namespace playtally
