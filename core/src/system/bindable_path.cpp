#include "system/bindable_path.h"

#include "text/ascii.h"
#include "text/utf.h"

namespace playtally {
namespace {

bool isControlCharacter(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

bool hasControlCharacter(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        if (isControlCharacter(decodeUtf8At(text, pos)))
            return true;
    }
    return false;
}

} // namespace

bool isBindableWindowsPath(std::string_view trimmedPath) {
    return trimmedPath.size() <= kBindablePathMaxBytes &&
           trimmedPath.find('\\') != std::string_view::npos &&
           endsWithIgnoringAsciiCase(trimmedPath, ".exe");
}

bool isBindableLinuxPath(std::string_view trimmedPath) {
    return trimmedPath.size() <= kBindablePathMaxBytes && trimmedPath.starts_with('/') &&
           !hasControlCharacter(trimmedPath);
}

} // namespace playtally
