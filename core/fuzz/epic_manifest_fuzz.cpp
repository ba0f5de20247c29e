// Feeds arbitrary bytes to the Epic manifest reader.

#include "system/epic_games.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    playtally::parseEpicManifest(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
