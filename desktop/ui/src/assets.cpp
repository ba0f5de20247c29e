#include "ui/assets.h"

#include "embedded_files.h"

#include <array>

namespace playtally::ui {
namespace {

// The compile definition carries the build setting; CMake has checked that it is a bare origin,
// so it cannot add a directive of its own to the policy.
constexpr std::string_view kImageOrigin = PLAYTALLY_UI_IMAGE_ORIGIN;
constexpr std::string_view kPolicy = "default-src 'self'; style-src 'self' 'unsafe-inline'; "
                                     "script-src 'self'; img-src 'self' " PLAYTALLY_UI_IMAGE_ORIGIN;

struct PageFile {
    std::string_view name;
    std::string_view mimeType;
    std::string_view contentType;
};

constexpr std::array kPageFiles{
    PageFile{"index.html", "text/html", "text/html; charset=utf-8"},
    PageFile{"style.css", "text/css", "text/css; charset=utf-8"},
    PageFile{"app.js", "text/javascript", "text/javascript; charset=utf-8"},
};

constexpr std::string_view kBridgeName = "bridge.js";

std::optional<std::string_view> embeddedBytes(std::string_view name) {
    for (const auto& file : embedded::files()) {
        if (file.name == name) {
            return file.bytes;
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<Asset> findAsset(std::string_view path) {
    if (path.starts_with('/')) {
        path.remove_prefix(1);
    }
    if (path.empty()) {
        path = kStartPage;
    }
    for (const auto& file : kPageFiles) {
        if (file.name != path) {
            continue;
        }
        const auto bytes = embeddedBytes(file.name);
        if (!bytes) {
            return std::nullopt;
        }
        return Asset{file.name, file.mimeType, file.contentType, *bytes};
    }
    return std::nullopt;
}

std::string_view contentSecurityPolicy() {
    return kPolicy;
}

std::string_view imageOrigin() {
    return kImageOrigin;
}

std::string_view bridgeScript() {
    return embeddedBytes(kBridgeName).value_or(std::string_view{});
}

} // namespace playtally::ui
