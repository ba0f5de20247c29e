#include "shell/win32/page_origin.h"

#include "text/ascii.h"
#include "ui/assets.h"

namespace playtally::win32 {

std::string startPageUrl() {
    return std::string(kPageOrigin) + "/" + std::string(ui::kStartPage);
}

std::optional<std::string> pagePath(std::string_view url) {
    // A URL's scheme and host are ASCII and compare without regard to case.
    if (!equalsIgnoringAsciiCase(url.substr(0, kPageOrigin.size()), kPageOrigin)) {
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
