// Prints the median time of one index build of a large Linux player's home, all on disk: native
// Steam with three libraries, 1000 app manifests, Proton and a runtime; the Flatpak client with
// 50 more and the Snap client with 20; Heroic's Epic games (200, each with its metadata) and GOG
// games (100 installed, a library of 1000); stand-alone legendary with 20. The build runs on the
// tracker thread every ten minutes while nothing is played, so it should stay well under 50 ms.
//
// Usage: installed_games_bench [runs]   (default 21)

#include "bench_main.h"
#include "system/file_text.h"
#include "system/installed_game_index.h"
#include "system/linux/installed_games_in_home.h"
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

std::string appManifest(const std::string& id, const std::string& dir) {
    std::string manifest = "\"AppState\"\n{\n\t\"appid\"\t\t\"" + id +
                           "\"\n\t\"Universe\"\t\t\"1\"\n\t\"name\"\t\t\"Game " + id +
                           "\"\n\t\"StateFlags\"\t\t\"4\"\n\t\"installdir\"\t\t\"" + dir + "\"\n";
    manifest += "\t\"InstalledDepots\"\n\t{\n";
    for (int depot = 0; depot < 8; ++depot)
        manifest += "\t\t\"" + std::to_string(depot) +
                    "\"\n\t\t{\n\t\t\t\"manifest\"\t\t\"123456789012345678\"\n"
                    "\t\t\t\"size\"\t\t\"1234567890\"\n\t\t}\n";
    return manifest + "\t}\n\t\"UserConfig\"\n\t{\n\t\t\"language\"\t\t\"english\"\n\t}\n}\n";
}

// One Steam installation at `root` listing `libraries` (itself first), with `count` apps spread
// over them, numbered from `firstId`; each app's folder exists.
void makeSteam(const fs::path& root, const std::vector<fs::path>& libraries, int firstId,
               int count) {
    std::string list = "\"libraryfolders\"\n{\n";
    for (std::size_t i = 0; i < libraries.size(); ++i) {
        list += "\t\"" + std::to_string(i) + "\"\n\t{\n\t\t\"path\"\t\t\"" +
                escaped(playtally::pathText(libraries[i])) +
                "\"\n\t\t\"label\"\t\t\"\"\n\t\t\"apps\"\n\t\t{\n\t\t}\n\t}\n";
    }
    write(root / "steamapps" / "libraryfolders.vdf", list + "}\n");
    for (int app = 0; app < count; ++app) {
        const std::string id = std::to_string(firstId + app * 10);
        const fs::path& library = libraries[static_cast<std::size_t>(app) % libraries.size()];
        write(library / "steamapps" / ("appmanifest_" + id + ".acf"),
              appManifest(id, "Game Folder " + id));
        fs::create_directories(library / "steamapps" / "common" / ("Game Folder " + id));
    }
}

// legendary's installed.json and one metadata file per game.
void makeLegendary(const fs::path& folder, const fs::path& games, int count) {
    std::string installed = "{";
    for (int item = 0; item < count; ++item) {
        const std::string name = "App" + std::to_string(item);
        const std::string id = "a1b2c3d4e5f6" + std::to_string(1000 + item);
        installed +=
            std::string(item ? "," : "") + "\"" + name + "\":{\"app_name\":\"" + name +
            "\",\"title\":\"Epic Game " + id + "\",\"install_path\":\"" +
            playtally::pathText(games / name) +
            "\",\"is_dlc\":false,\"version\":\"1.0.0\",\"executable\":\"Game.exe\","
            "\"install_size\":12345678901,\"platform\":\"Windows\",\"can_run_offline\":true}";
        write(folder / "metadata" / (name + ".json"),
              "{\"app_name\":\"" + name +
                  "\",\"app_title\":\"Epic Game\",\"asset_infos\":{"
                  "\"Windows\":{\"app_name\":\"" +
                  name +
                  "\",\"build_version\":\"1.0\","
                  "\"catalog_item_id\":\"" +
                  id + "\",\"namespace\":\"ns\"}},\"metadata\":{\"id\":\"" + id +
                  "\",\"title\":\"Epic Game\",\"description\":\"" + std::string(600, 'd') +
                  "\",\"categories\":[{\"path\":\"public\"},{\"path\":\"games\"},{\"path\":"
                  "\"applications\"}],\"keyImages\":[{\"type\":\"DieselGameBox\",\"url\":\"https://"
                  "example.invalid/" +
                  std::string(80, 'u') + "\"}]}}");
        fs::create_directories(games / name);
    }
    write(folder / "installed.json", installed + "}");
}

// Heroic's GOG files: `installedCount` games installed out of a library of `libraryCount`.
void makeHeroicGog(const fs::path& heroic, const fs::path& games, int installedCount,
                   int libraryCount) {
    std::string installed = "{\"installed\":[";
    for (int game = 0; game < installedCount; ++game) {
        const std::string id = std::to_string(1207658000 + game);
        installed += std::string(game ? "," : "") + "{\"appName\":\"" + id +
                     "\",\"install_path\":\"" + playtally::pathText(games / id) +
                     "\",\"platform\":\"windows\",\"is_dlc\":false,\"version\":\"1\"}";
        fs::create_directories(games / id);
    }
    write(heroic / "gog_store" / "installed.json", installed + "]}");
    std::string library = "{\"games\":[";
    for (int game = 0; game < libraryCount; ++game) {
        const std::string id = std::to_string(1207658000 + game);
        library += std::string(game ? "," : "") + "{\"app_name\":\"" + id +
                   "\",\"title\":\"GOG Game " + id +
                   "\",\"runner\":\"gog\",\"art_cover\":\"https://example.invalid/" +
                   std::string(80, 'c') + "\",\"extra\":{\"about\":{\"description\":\"" +
                   std::string(400, 'd') + "\"},\"genres\":[\"action\",\"adventure\"]}}";
    }
    write(heroic / "gog_store" / "library.json", library + "],\"totalGames\":1000}");
}

void makeHome(const fs::path& home) {
    const fs::path steam = home / ".local/share/Steam";
    makeSteam(steam, {steam, home / "LibraryD", home / "LibraryE"}, 100000, 1000);
    write(steam / "steamapps" / "appmanifest_2805730.acf",
          appManifest("2805730", "Proton 9.0 (Beta)"));
    write(steam / "steamapps/common/Proton 9.0 (Beta)/toolmanifest.vdf", "\"manifest\"{}");
    write(steam / "steamapps" / "appmanifest_3810310.acf",
          appManifest("3810310", "SteamLinuxRuntime_sniper"));
    write(steam / "steamapps/common/SteamLinuxRuntime_sniper/toolmanifest.vdf", "\"manifest\"{}");
    makeSteam(home / ".var/app/com.valvesoftware.Steam/.local/share/Steam",
              {home / ".var/app/com.valvesoftware.Steam/.local/share/Steam", home / "LibraryD"},
              200000, 50);
    makeSteam(home / "snap/steam/common/.local/share/Steam",
              {home / "snap/steam/common/.local/share/Steam"}, 300000, 20);
    makeLegendary(home / ".config/heroic/legendaryConfig/legendary", home / "Games/Heroic", 200);
    makeHeroicGog(home / ".var/app/com.heroicgameslauncher.hgl/config/heroic",
                  home / "Games/Heroic/GOG", 100, 1000);
    makeLegendary(home / ".config/legendary", home / "Games/legendary", 20);
}

double milliseconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

} // namespace

int main(int argc, char** argv) {
    const int runs = playtally::bench::runsArgument(argc, argv, 21);
    const fs::path top =
        fs::temp_directory_path() / ("playtally-index-bench-" + std::to_string(std::rand()));
    makeHome(top / "home");
    const std::string home = playtally::pathText(top / "home");
    const playtally::EnvironmentLookup environment =
        [&](std::string_view name) -> std::optional<std::string> {
        if (name == "HOME")
            return home;
        return std::nullopt;
    };

    // Wall time is what the tracker waits; CPU time shows the cost apart from a busy machine.
    std::vector<double> builds;
    std::vector<double> cpu;
    std::size_t size = 0;
    for (int run = 0; run < runs; ++run) {
        const std::clock_t cpuStart = std::clock();
        const auto start = std::chrono::steady_clock::now();
        const auto index =
            playtally::InstalledGameIndex::build(playtally::readInstalledGamesInHome(environment));
        builds.push_back(milliseconds(std::chrono::steady_clock::now() - start));
        cpu.push_back(1000.0 * static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC);
        size = index.size();
    }

    // A lookup as the matcher makes one per running process per tick.
    const auto index =
        playtally::InstalledGameIndex::build(playtally::readInstalledGamesInHome(environment));
    const std::string miss = playtally::normalizePath("/usr/lib/systemd/systemd-journald");
    constexpr int lookups = 10000;
    const auto start = std::chrono::steady_clock::now();
    std::size_t found = 0;
    for (int i = 0; i < lookups; ++i)
        found += index.findByPath(miss) != nullptr;
    const double lookupMicros =
        milliseconds(std::chrono::steady_clock::now() - start) * 1000.0 / lookups;

    std::ranges::sort(builds);
    std::ranges::sort(cpu);
    std::printf("index build (%zu entries, a Linux home: 1070 Steam manifests in 3 clients, 220 "
                "Epic and 100 GOG games from Heroic and legendary) over %d runs: median "
                "%.2f ms wall "
                "(min %.2f, max %.2f), median %.2f ms CPU\n",
                size, runs, builds[builds.size() / 2], builds.front(), builds.back(),
                cpu[cpu.size() / 2]);
    std::printf("findByPath miss over %zu entries: %.2f us (%zu found)\n", index.size(),
                lookupMicros, found);
    fs::remove_all(top);
    return 0;
}
