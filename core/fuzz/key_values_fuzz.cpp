// Feeds arbitrary bytes to the KeyValues parser and to the two Steam files built on it.

#include "system/key_values.h"
#include "system/steam_library.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto document = playtally::parseKeyValues(text))
        playtally::kvChild(*document, "AppState");
    playtally::parseAppManifest(text, "C:\\Steam");
    playtally::steamLibraries("C:\\Steam", text);
    return 0;
}
