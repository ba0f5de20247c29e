#pragma once
// Launcher folders laid out on disk for the reader tests, inside a temporary folder.

#include "../state/temp_folder.h"
#include "state/installed_game.h"
#include "system/file_text.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace playtally {

class LauncherFiles {
public:
    // Path text of `relative` (written with "/") inside the folder.
    std::string text(std::string_view relative = {}) const {
        return pathText((temp_.path() / pathFromText(relative)).make_preferred());
    }
    void write(std::string_view relative, std::string_view content) const {
        const std::filesystem::path file = temp_.path() / pathFromText(relative);
        std::filesystem::create_directories(file.parent_path());
        test_support::writeAll(file, content);
    }
    void makeFolder(std::string_view relative) const {
        std::filesystem::create_directories(temp_.path() / pathFromText(relative));
    }

private:
    test_support::TempFolder temp_;
};

// Records in a fixed order, for comparing what a reader found regardless of listing order.
inline std::vector<InstalledGame> sorted(std::vector<InstalledGame> games) {
    std::ranges::sort(
        games, {}, [](const InstalledGame& g) { return std::tie(g.key, g.installDir, g.title); });
    return games;
}

} // namespace playtally
