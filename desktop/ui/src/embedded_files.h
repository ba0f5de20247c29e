#pragma once

// The page files as the build step embeds them (see embed_assets.cmake).

#include <span>
#include <string_view>

namespace playtally::ui::embedded {

struct File {
    std::string_view name;
    std::string_view bytes;
};

std::span<const File> files();

} // namespace playtally::ui::embedded
