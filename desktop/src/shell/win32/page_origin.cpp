#include "shell/win32/page_origin.h"

#include "ui/assets.h"

#include <algorithm>
#include <cctype>

namespace playtally::win32 {
namespace {

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

} // namespace

std::string startPageUrl() {
    return std::string(kPageOrigin) + "/" + std::string(ui::kStartPage);
}

std::optional<std::string> pagePath(std::string_view url) {
    if (!startsWithIgnoringCase(url, kPageOrigin)) {
        return std::nullopt;
    }
    std::string_view rest = url.substr(kPageOrigin.size());
    // Anything but the end of the origin here ("app.playtally.invalid.example", a port, user
    // information) makes it another origin.
    if (!rest.empty() && rest.front() != '/' && rest.front() != '?' && rest.front() != '#') {
        return std::nullopt;
    }
    rest = rest.substr(0, rest.find_first_of("?#"));
    return rest.empty() ? std::string("/") : std::string(rest);
}

} // namespace playtally::win32
