#pragma once

// The window's page, compiled into the executable, and the rules both shells serve it with.
//
// Both shells (WebKitGTK on Linux, WebView2 on Windows) answer the page's requests from
// `findAsset`, send `contentSecurityPolicy()` as the "Content-Security-Policy" header of every
// answer so that the engine enforces it, and inject `bridgeScript()` before the page's own script
// runs. BRIDGE.md beside the page describes the bridge that script builds.

#include <optional>
#include <string_view>

namespace playtally::ui {

struct Asset {
    std::string_view path;        // "index.html", "style.css" or "app.js"
    std::string_view mimeType;    // "text/html", "text/css" or "text/javascript"
    std::string_view contentType; // mimeType with "; charset=utf-8": every page file is UTF-8
    std::string_view bytes;
};

// The page a new window loads.
inline constexpr std::string_view kStartPage = "index.html";

// The page file for the path part of a request URL ("/app.js" or "app.js"; "" and "/" give the
// start page), or none. Only the page's own files are served: no folders, no other names.
std::optional<Asset> findAsset(std::string_view path);

// "default-src 'self'; style-src 'self' 'unsafe-inline'; script-src 'self'; img-src 'self' "
// followed by the cover image origin.
std::string_view contentSecurityPolicy();

// The origin under which cover images are served (a build setting, PLAYTALLY_IMAGE_ORIGIN): the
// one origin the page may load images from and the one a stored cover URL must start with.
std::string_view imageOrigin();

// The script that builds `window.playtally` on the engine's message channel.
std::string_view bridgeScript();

} // namespace playtally::ui
