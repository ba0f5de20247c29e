// Feeds arbitrary bytes to the state file reader. Besides crashes and sanitizer findings, it
// checks the one promise the reader and writer make together: whatever reads as a state writes
// back as a document that reads as the same state and writes the same bytes again.

#include "state/state_json.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto state = playtally::decode(bytes);
    if (!state) {
        return 0;
    }
    const std::string once = playtally::encode(*state);
    const auto again = playtally::decode(once);
    if (!again || *again != *state || playtally::encode(*again) != once) {
        std::abort();
    }
    return 0;
}
