// Prints the median time of one index build from a large launcher setup: a Steam root with three
// libraries and 1000 app manifests, and 200 Epic manifests, all on disk. The build runs on the
// tracker thread every ten minutes while nothing is played, so it should stay well under 50 ms.
//
// Usage: installed_games_bench [runs]   (default 21)

#include "system/epic_games.h"
#include "system/file_text.h"
#include "system/installed_game_index.h"
#include "system/steam_library.h"
#include "text/normalize_path.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

std::string escaped(const std::string& path) {
    std::string out;
    for (char c : path) {
        if (c == '\\')
            out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

// Shaped like Steam's and Epic's own files, with their usual size of a few kilobytes.
void makeLaunchers(const fs::path& top) {
    const fs::path libraries[3] = {top / "Steam", top / "LibraryD", top / "LibraryE"};
    std::string list = "\"libraryfolders\"\n{\n";
    for (int i = 0; i < 3; ++i) {
        list += "\t\"" + std::to_string(i) + "\"\n\t{\n\t\t\"path\"\t\t\"" +
                escaped(playtally::pathText(libraries[i])) +
                "\"\n\t\t\"label\"\t\t\"\"\n\t\t\"apps\"\n\t\t{\n\t\t}\n\t}\n";
    }
    write(libraries[0] / "steamapps" / "libraryfolders.vdf", list + "}\n");
    for (int app = 0; app < 1000; ++app) {
        const std::string id = std::to_string(100000 + app * 10);
        std::string manifest = "\"AppState\"\n{\n\t\"appid\"\t\t\"" + id +
                               "\"\n\t\"Universe\"\t\t\"1\"\n\t\"name\"\t\t\"Game " + id +
                               "\"\n\t\"StateFlags\"\t\t\"4\"\n\t\"installdir\"\t\t\"Game Folder " +
                               id + "\"\n";
        manifest += "\t\"InstalledDepots\"\n\t{\n";
        for (int depot = 0; depot < 8; ++depot)
            manifest += "\t\t\"" + std::to_string(depot) +
                        "\"\n\t\t{\n\t\t\t\"manifest\"\t\t\"123456789012345678\"\n"
                        "\t\t\t\"size\"\t\t\"1234567890\"\n\t\t}\n";
        manifest += "\t}\n\t\"UserConfig\"\n\t{\n\t\t\"language\"\t\t\"english\"\n\t}\n}\n";
        write(libraries[app % 3] / "steamapps" / ("appmanifest_" + id + ".acf"), manifest);
    }
    for (int item = 0; item < 200; ++item) {
        const std::string id = "a1b2c3d4e5f6" + std::to_string(1000 + item);
        write(top / "Epic" / (id + ".item"),
              "{\"FormatVersion\":0,\"bIsIncompleteInstall\":false,\"AppName\":\"App" + id +
                  "\",\"DisplayName\":\"Epic Game " + id +
                  "\",\"InstallLocation\":\"C:\\\\Program Files\\\\Epic Games\\\\Game" + id +
                  "\",\"CatalogItemId\":\"" + id + "\",\"MainGameCatalogItemId\":\"" + id +
                  "\",\"AppCategories\":[\"public\",\"games\",\"applications\"],\"InstallSize\":"
                  "12345678901,"
                  "\"ExpectingDLCInstalled\":{},\"bCanRunOffline\":true}");
    }
}

double milliseconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
    const fs::path top =
        fs::temp_directory_path() / ("playtally-index-bench-" + std::to_string(std::rand()));
    makeLaunchers(top);
    const std::string steamRoot = playtally::pathText(top / "Steam");
    const std::string epicFolder = playtally::pathText(top / "Epic");

    // Wall time is what the tracker waits; CPU time shows the cost apart from a busy machine.
    std::vector<double> builds;
    std::vector<double> cpu;
    std::size_t size = 0;
    for (int run = 0; run < runs; ++run) {
        const std::clock_t cpuStart = std::clock();
        const auto start = std::chrono::steady_clock::now();
        std::vector<playtally::InstalledGame> records = playtally::readSteamRoot(steamRoot);
        std::vector<playtally::InstalledGame> epic = playtally::readEpicManifests(epicFolder);
        records.insert(records.end(), epic.begin(), epic.end());
        const auto index = playtally::InstalledGameIndex::build(std::move(records));
        builds.push_back(milliseconds(std::chrono::steady_clock::now() - start));
        cpu.push_back(1000.0 * static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC);
        size = index.size();
    }

    // A lookup as the matcher makes one per running process per tick.
    const auto index = playtally::InstalledGameIndex::build(playtally::readSteamRoot(steamRoot));
    const std::string miss = playtally::normalizePath("C:\\Windows\\System32\\svchost.exe");
    constexpr int lookups = 10000;
    const auto start = std::chrono::steady_clock::now();
    std::size_t found = 0;
    for (int i = 0; i < lookups; ++i)
        found += index.findByPath(miss) != nullptr;
    const double lookupMicros =
        milliseconds(std::chrono::steady_clock::now() - start) * 1000.0 / lookups;

    std::ranges::sort(builds);
    std::ranges::sort(cpu);
    std::printf("index build (%zu entries, 1000 Steam + 200 Epic manifests) over %d runs: median "
                "%.2f ms wall "
                "(min %.2f, max %.2f), median %.2f ms CPU\n",
                size, runs, builds[builds.size() / 2], builds.front(), builds.back(),
                cpu[cpu.size() / 2]);
    std::printf("findByPath miss over %zu entries: %.2f us (%zu found)\n", index.size(),
                lookupMicros, found);
    fs::remove_all(top);
    return 0;
}
