#include "shell/gtk/app_icons.h"

#include <array>
#include <gio/gio.h>
#include <mutex>
#include <string>

// Made by glib-compile-resources from the icon images (see CMakeLists.txt), under its names.
// NOLINTBEGIN(readability-identifier-naming)
GResource* playtally_shell_icons_get_resource();
void playtally_shell_icons_register_resource();
// NOLINTEND(readability-identifier-naming)

namespace playtally::gtk {
namespace {

constexpr std::array kSizes{32, 128, 256};

// The bundle is set up when it is first registered.
GResource* iconBundle() {
    static std::once_flag registered;
    std::call_once(registered, [] { playtally_shell_icons_register_resource(); });
    return playtally_shell_icons_get_resource();
}

} // namespace

std::string_view appIconPng(int size) {
    const std::string path = "/app/playtally/desktop/icon-" + std::to_string(size) + ".png";
    // The bytes live in the program's read-only data; the GBytes only points at them.
    GBytes* bytes =
        g_resource_lookup_data(iconBundle(), path.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
    if (bytes == nullptr) {
        return {};
    }
    gsize length = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &length));
    g_bytes_unref(bytes);
    return {data, length};
}

std::vector<ObjectRef<GdkPixbuf>> appIconImages() {
    std::vector<ObjectRef<GdkPixbuf>> images;
    for (int size : kSizes) {
        const std::string_view png = appIconPng(size);
        if (png.empty()) {
            continue;
        }
        ObjectRef<GInputStream> stream(g_memory_input_stream_new_from_data(
            png.data(), static_cast<gssize>(png.size()), nullptr));
        ObjectRef<GdkPixbuf> image(gdk_pixbuf_new_from_stream(stream.get(), nullptr, nullptr));
        if (image) {
            images.push_back(std::move(image));
        }
    }
    return images;
}

} // namespace playtally::gtk
