/*
 * Fills buffers from the system-preferred random generator through BCryptGenRandom, and
 * systemRandomSource hands out one shared static instance of that source.
 */
#include "state/random_source.h"

#include <windows.h>

#include <algorithm>
#include <bcrypt.h>
#include <limits>

namespace playtally {
namespace {

class BCryptSource final : public RandomSource {
public:
    bool fill(std::span<std::uint8_t> bytes) override {
        std::size_t done = 0;
        while (done < bytes.size()) {
            // BCryptGenRandom takes a ULONG length, so a larger request is split into chunks of at
            // most ULONG max bytes.
            const auto chunk = static_cast<ULONG>(
                std::min<std::size_t>(bytes.size() - done, std::numeric_limits<ULONG>::max()));
            const NTSTATUS status = BCryptGenRandom(nullptr, bytes.data() + done, chunk,
                                                    BCRYPT_USE_SYSTEM_PREFERRED_RNG);
            if (!BCRYPT_SUCCESS(status)) {
                // Earlier chunks stay written, so on false the buffer may be partly filled.
                return false;
            }
            done += chunk;
        }
        return true;
    }
};

} // namespace

RandomSource& systemRandomSource() {
    static BCryptSource source;
    return source;
}

} // namespace playtally
