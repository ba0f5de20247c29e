// A Linux player's machine laid out on disk: Steam's native, Flatpak and Snap clients with Proton
// and a runtime beside the games, Heroic's Epic and GOG games, a Wine prefix, and a home reached
// through a link; and a process table shaped like /proc with what such a player runs. The index,
// the matcher and the "Add Game" list must see exactly the games and programs a player expects.

#include "../launcher_files.h"
#include "../recording_process_source.h"
#include "system/bindable_path.h"
#include "system/installed_game_index.h"
#include "system/linux/installed_games_in_home.h"
#include "system/linux/proc_pid.h"
#include "system/linux/proc_process_source.h"
#include "system/program_list.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace playtally {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

// Builds the text of one Steam app manifest in Valve's quoted key-value style. For example,
// appManifest("10", "Foo", "Foo") gives an AppState block whose appid is 10, name Foo and
// installdir Foo.
std::string appManifest(std::string_view id, std::string_view name, std::string_view dir) {
    return "\"AppState\"\n{\n\t\"appid\"\t\"" + std::string(id) + "\"\n\t\"name\"\t\"" +
           std::string(name) + "\"\n\t\"installdir\"\t\"" + std::string(dir) + "\"\n}\n";
}

// Numbers the library entries from 0 in the order given. For example, {a, b} gives entry "0" with
// path a and entry "1" with path b, all inside one libraryfolders block.
std::string libraryFolders(const std::vector<std::string>& paths) {
    std::string text = "\"libraryfolders\"\n{\n";
    for (std::size_t i = 0; i < paths.size(); ++i)
        text += "\t\"" + std::to_string(i) + "\"\n\t{\n\t\t\"path\"\t\"" + paths[i] + "\"\n\t}\n";
    return text + "}\n";
}

// Spells a host path as Wine shows it: drive letter, colon, then the path with every slash turned
// into a backslash. For example, ('Z', "/home/ann/x.exe") gives Z:\home\ann\x.exe.
std::string windowsPath(char drive, std::string_view hostPath) {
    std::string path = std::string{drive, ':'} + std::string(hostPath);
    std::ranges::replace(path, '/', '\\');
    return path;
}

// The window owners are the test's to say: the process table has no display behind it.
class WithWindows final : public ProcessSource {
public:
    WithWindows(std::unique_ptr<ProcessSource> inner, std::unordered_set<std::uint32_t> owners)
        : inner_(std::move(inner)), owners_(std::move(owners)) {}
    ProcessListing listProcesses() override { return inner_->listProcesses(); }
    std::optional<std::uint32_t> ownSession() override { return inner_->ownSession(); }
    std::optional<std::string> imagePath(std::uint32_t pid) override {
        return inner_->imagePath(pid);
    }
    std::optional<std::string> kernelImagePath(std::uint32_t pid) override {
        return inner_->kernelImagePath(pid);
    }
    std::optional<std::string> driveDevice(char letter) override {
        return inner_->driveDevice(letter);
    }
    // Answers the set fixed at construction on every call. Every other query goes through to the
    // wrapped /proc-shaped source.
    std::unordered_set<std::uint32_t> windowOwners() override { return owners_; }

private:
    std::unique_ptr<ProcessSource> inner_;
    std::unordered_set<std::uint32_t> owners_;
};

class LinuxPlayer : public ::testing::Test {
protected:
    // Builds the whole fixture in a LauncherFiles folder. It holds three Steam clients (native,
    // Flatpak, Snap) sharing one external library, Proton and a runtime installed as apps,
    // Heroic's Epic and GOG data, and a Wine prefix. Each test then adds processes with run().
    LinuxPlayer() {
        // The real home is var/home/ann; HOME names it through home -> var/home.
        files.makeFolder("var/home/ann");
        // Home is reached through this link, so `home` is spelled with the link while real() gives
        // the resolved folder. The tests use both spellings because a kernel image link names the
        // real folder but command lines and HOME use the linked one.
        fs::create_directory_symlink(files.text("var/home"), files.text("home"));
        home = files.text("home/ann");

        const std::string steam = ".local/share/Steam";
        const std::string flatpakSteam = ".var/app/com.valvesoftware.Steam/.local/share/Steam";
        const std::string library = files.text("mnt/games/SteamLibrary");
        // The native client lists its own folder, spelled through the linked home, and the
        // external library under mnt.
        writeHome(steam + "/steamapps/libraryfolders.vdf",
                  libraryFolders({home + "/" + steam, library}));
        writeHome(steam + "/steamapps/appmanifest_10.acf", appManifest("10", "Foo", "Foo"));
        writeHome(steam + "/steamapps/appmanifest_20.acf", appManifest("20", "Bar", "Bar"));
        writeHome(steam + "/steamapps/common/Bar/bar.x86_64", "");
        // Proton and the runtime are installed apps with a toolmanifest.vdf. Neither 2805730 nor
        // 4183110 may appear among the index's keys.
        writeHome(steam + "/steamapps/appmanifest_2805730.acf",
                  appManifest("2805730", "Proton 9.0 (Beta)", "Proton 9.0 (Beta)"));
        writeHome(steam + "/steamapps/common/Proton 9.0 (Beta)/toolmanifest.vdf", "\"manifest\"{}");
        writeHome(steam + "/steamapps/common/Proton 9.0 (Beta)/files/bin/wineserver", "");
        writeHome(steam + "/steamapps/appmanifest_4183110.acf",
                  appManifest("4183110", "Steam Linux Runtime 4.0", "SteamLinuxRuntime_4"));
        writeHome(steam + "/steamapps/common/SteamLinuxRuntime_4/toolmanifest.vdf", "");
        writeHome(steam + "/steamapps/common/Foo/Foo.exe", "");
        files.write("mnt/games/SteamLibrary/steamapps/appmanifest_60.acf",
                    appManifest("60", "Shared", "Shared"));
        // The Flatpak client lists the same external library: it is read once.
        writeHome(flatpakSteam + "/steamapps/libraryfolders.vdf", libraryFolders({library}));
        writeHome(flatpakSteam + "/steamapps/appmanifest_50.acf",
                  appManifest("50", "Flat", "Flat"));
        writeHome("snap/steam/common/.local/share/Steam/steamapps/appmanifest_70.acf",
                  appManifest("70", "Snapped", "Snapped"));

        const std::string legendary = ".config/heroic/legendaryConfig/legendary";
        // Three Legendary entries share one layout: a game, a DLC installed in the game's folder,
        // and an Editor. The index expects only the key fe11e1, the metadata id rather than the
        // app_name. The DLC (whose mainGameItem points at fe11e1) and the Editor (category
        // applications) must both be left out.
        writeHome(legendary + "/installed.json",
                  R"({"Fennel":{"app_name":"Fennel","title":"Fennel","install_path":")" + home +
                      R"(/Games/Heroic/Fennel","is_dlc":false},
                      "FennelDlc":{"app_name":"FennelDlc","title":"DLC","install_path":")" +
                      home + R"(/Games/Heroic/Fennel","is_dlc":true},
                      "Editor":{"app_name":"Editor","title":"Editor","install_path":")" +
                      home + R"(/Games/Heroic/Editor"}})");
        writeHome(legendary + "/metadata/Fennel.json",
                  R"({"metadata":{"id":"fe11e1","categories":[{"path":"games"}]}})");
        writeHome(legendary + "/metadata/FennelDlc.json",
                  R"({"metadata":{"id":"d1c","mainGameItem":{"id":"fe11e1"}}})");
        writeHome(legendary + "/metadata/Editor.json",
                  R"({"metadata":{"id":"ed1","categories":[{"path":"applications"}]}})");
        writeHome("Games/Heroic/Fennel/Binaries/Win64/FennelGame-Win64-Shipping.exe", "");

        // GOG data sits under Heroic's Flatpak config path. installed.json gives the appName and
        // folder, and library.json gives the title for that appName.
        const std::string gog = ".var/app/com.heroicgameslauncher.hgl/config/heroic/gog_store";
        writeHome(gog + "/installed.json",
                  R"({"installed":[{"appName":"1440164514","install_path":")" + home +
                      R"(/Games/Heroic/Tyrian","platform":"linux"}]})");
        writeHome(gog + "/library.json",
                  R"({"games":[{"app_name":"1440164514","title":"Tyrian 2000"}]})");
        writeHome("Games/Heroic/Tyrian/tyrian", "");

        writeHome(".wine/drive_c/Games/Indie/indie.exe", "");
        writeHome(".wine/drive_c/windows/explorer.exe", "");
        files.makeFolder("var/home/ann/.wine/dosdevices");
        fs::create_directory_symlink("../drive_c", files.text("var/home/ann/.wine/dosdevices/c:"));
    }

    void writeHome(std::string_view relative, std::string_view content) {
        files.write("var/home/ann/" + std::string(relative), content);
    }
    // The canonical form resolves the home link. For example, "Games/Heroic/Tyrian/tyrian" becomes
    // <root>/var/home/ann/Games/Heroic/Tyrian/tyrian, as a kernel image link would name it.
    std::string real(std::string_view relative) {
        return fs::canonical(files.text("var/home/ann/" + std::string(relative))).string();
    }

    // One process of the table, run by `owner`: its short name, status, image link, command
    // line, working folder and environment.
    void run(std::uint32_t pid, std::string_view comm, std::string_view image,
             std::string_view commandLine, std::string_view cwd = "/",
             std::string_view environment = "") {
        // Writes a /proc/<pid> folder. The Uid line repeats `owner` four times; cmdline and
        // environ are written as given, so callers separate their fields with NUL bytes. The exe
        // and cwd links may point at paths that do not exist, such as /usr/bin/wine64, since
        // making a link does not need its target.
        const std::string folder = "proc/" + std::to_string(pid);
        files.write(folder + "/comm", std::string(comm) + "\n");
        const std::string uid = std::to_string(owner);
        files.write(folder + "/status", "Name:\t" + std::string(comm) +
                                            "\nUmask:\t0022\nState:\tS (sleeping)\nTgid:\t" +
                                            std::to_string(pid) + "\nUid:\t" + uid + "\t" + uid +
                                            "\t" + uid + "\t" + uid + "\nGid:\t0\t0\t0\t0\n");
        files.write(folder + "/cmdline", commandLine);
        files.write(folder + "/environ", environment);
        fs::create_symlink(std::string(image), files.text(folder + "/exe"));
        fs::create_directory_symlink(std::string(cwd), files.text(folder + "/cwd"));
    }

    // Only HOME is answered, with the linked spelling; every other variable is absent.
    EnvironmentLookup environment() {
        return [this](std::string_view name) -> std::optional<std::string> {
            if (name == "HOME")
                return home;
            return std::nullopt;
        };
    }

    LauncherFiles files;
    std::string home;
    // Tests change this before run() to make processes of another account.
    std::uint32_t owner = getuid(); // whose processes run() starts
};

// The keys are 10 and 20 from the native library, 60 from the external one, 50 from Flatpak and 70
// from Snap, plus one Epic and one GOG game. UnorderedElementsAre fails on a second 60, so the
// library listed by two clients must be read once.
TEST_F(LinuxPlayer, the_index_holds_every_game_once_and_no_tool) {
    const InstalledGameIndex index =
        InstalledGameIndex::build(readInstalledGamesInHome(environment()));
    std::vector<GameKey> keys;
    for (const IndexEntry& entry : index.entries())
        keys.push_back(entry.game.key);
    EXPECT_THAT(keys,
                UnorderedElementsAre(GameKey{Store::steam, "10"}, GameKey{Store::steam, "20"},
                                     GameKey{Store::steam, "60"}, GameKey{Store::steam, "50"},
                                     GameKey{Store::steam, "70"}, GameKey{Store::epic, "fe11e1"},
                                     GameKey{Store::gog, "1440164514"}));
}

TEST_F(LinuxPlayer, running_games_are_matched_and_only_a_new_program_is_offered) {
    const std::string steam = real(".local/share/Steam/steamapps/common");
    const std::string proton = steam + "/Proton 9.0 (Beta)/files/bin";
    run(100, "wineserver", proton + "/wineserver", "wineserver\0"s);
    // Proton's loader with the game's path on Z:, spelled through the linked home.
    run(101, "Foo.exe", proton + "/wine64-preloader",
        windowsPath('Z', home + "/.local/share/Steam/steamapps/common/Foo/Foo.exe") + '\0');
    // A Wine game started with a relative path: its kernel name is cut to 15 bytes.
    run(102, "FennelGame-Win6", "/usr/bin/wine64-preloader",
        "Binaries\\Win64\\FennelGame-Win64-Shipping.exe\0-dx12\0"s, home + "/Games/Heroic/Fennel");
    // The app's own process; its kernel name is cut to 15 bytes like the others.
    run(103, "playtally-deskt", files.text("opt/playtally/playtally-desktop"), "");
    run(104, "steam", real(".local/share/Steam") + "/ubuntu12_32/steam", "");
    run(105, "chrome", "/opt/google/chrome/chrome", "");
    run(106, "bar.x86_64", steam + "/Bar/bar.x86_64", "");
    // The Wine game's C: path must be resolved through the prefix, found through HOME in its
    // environment, since its cwd is /.
    run(107, "indie.exe", "/usr/bin/wine64", "C:\\Games\\Indie\\indie.exe\0"s, "/",
        "PATH=/usr/bin\0HOME="s + home + '\0');
    run(108, "tyrian", real("Games/Heroic/Tyrian/tyrian"), "");
    // This one names its prefix with WINEPREFIX instead of HOME.
    run(109, "explorer.exe", "/usr/bin/wine64", "C:\\windows\\explorer.exe\0"s, "/",
        "WINEPREFIX=" + home + "/.wine\0"s);

    Guarded<GameCatalog> catalog;
    replaceInstalled(*catalog.lock(),
                     InstalledGameIndex::build(readInstalledGamesInHome(environment())));
    WithWindows source(makeProcProcessSource(files.text("proc")),
                       {101, 102, 103, 104, 105, 106, 107, 108, 109});

    ProcessScanner scanner(source);
    std::vector<GameKey> matched;
    for (const InstalledGame& game :
         matchRunning(*catalog.lock(), test_support::processesOf(scanner.scan(false))))
        matched.push_back(game.key);
    // Each match comes from a different process. 10 comes from the Z: path of 101, 20 from Bar's
    // native image in 106, fe11e1 from the relative path of 102 joined to its cwd, and the GOG
    // game from 108. Pid 101 is spelled through the link and 106 and 108 through the real folder,
    // so both spellings must match.
    EXPECT_THAT(matched, UnorderedElementsAre(
                             GameKey{Store::steam, "10"}, GameKey{Store::steam, "20"},
                             GameKey{Store::epic, "fe11e1"}, GameKey{Store::gog, "1440164514"}));

    // Of the windowed processes, only the Wine indie.exe is expected. It is offered by its
    // resolved host path and named by its file stem. The games already matched, the Steam client,
    // the browser, the app itself and explorer.exe must all be absent.
    EXPECT_THAT(listPrograms(catalog, source, linuxPathStyle),
                ElementsAre(ProgramChoice{real(".wine/drive_c/Games/Indie/indie.exe"), "indie"}));
}

// One row of the table: a label for failure output, the status text, and the expected real user id
// or nullopt.
struct StatusCase {
    const char* name;
    std::string status;
    std::optional<std::uint32_t> user;
};

// The kernel writes a process's name into its status escaped, so a name cannot fake a line.
TEST(ProcStatus, the_real_user_id_is_read_from_the_uid_line_alone) {
    // The rows test these rules. The first Uid field wins (1000, not 0). A "\n" escaped inside the
    // name stays on the Name line, so the fake "Uid:\t0" is never read. A missing line, a
    // non-number and a number cut off at the end of the text all give nullopt.
    const StatusCase cases[] = {
        {"real, effective, saved, file system", "Name:\tbash\nUmask:\t0022\nUid:\t1000\t0\t0\t0\n",
         1000},
        {"a name that spells a uid line", "Name:\tx\\nUid:\t0\nUid:\t1000\t1000\t1000\t1000\n",
         1000},
        {"no uid line", "Name:\tbash\nGid:\t1000\t1000\t1000\t1000\n", std::nullopt},
        {"not a number", "Name:\tbash\nUid:\tnobody\n", std::nullopt},
        {"cut off in the number", "Name:\tbash\nUid:\t100", std::nullopt},
    };
    for (const StatusCase& c : cases)
        EXPECT_EQ(realUserId(c.status), c.user) << c.name;
}

// Another account on this PC plays in a login of its own: its games are not this user's play, and
// its programs are not offered to bind.
TEST_F(LinuxPlayer, another_user_s_games_and_programs_are_neither_matched_nor_offered) {
    const std::string steam = real(".local/share/Steam/steamapps/common");
    run(108, "tyrian", real("Games/Heroic/Tyrian/tyrian"), "");
    // Tyrian (108) is run by this user. Bar (106) and indie.exe (107), started after this change,
    // belong to a different uid.
    owner = getuid() + 1;
    run(106, "bar.x86_64", steam + "/Bar/bar.x86_64", "");
    run(107, "indie.exe", "/usr/bin/wine64", "C:\\Games\\Indie\\indie.exe\0"s, "/",
        "PATH=/usr/bin\0HOME="s + home + '\0');
    Guarded<GameCatalog> catalog;
    replaceInstalled(*catalog.lock(),
                     InstalledGameIndex::build(readInstalledGamesInHome(environment())));
    WithWindows source(makeProcProcessSource(files.text("proc")), {106, 107, 108});

    ProcessScanner scanner(source);
    std::vector<GameKey> matched;
    for (const InstalledGame& game :
         matchRunning(*catalog.lock(), test_support::processesOf(scanner.scan(false))))
        matched.push_back(game.key);
    // Only the GOG game is expected, since Bar's process belongs to the other uid.
    EXPECT_THAT(matched, ElementsAre(GameKey{Store::gog, "1440164514"})) << "this user's only";
    EXPECT_THAT(listPrograms(catalog, source, linuxPathStyle), ::testing::IsEmpty());
}

TEST_F(LinuxPlayer, every_program_offered_binds_and_is_matched_at_the_next_scan) {
    // Started through the linked home: the kernel names the image by its real folder. Two
    // programs of one name in different folders, and a Wine program found through HOME.
    writeHome("Games/Retro Thing/RetroThing", "");
    // Two programs share one file name in different folders, so the list must keep both as
    // separate entries.
    writeHome("Games/Retro Demo/RetroThing", "");
    run(300, "RetroThing", real("Games/Retro Thing/RetroThing"), "");
    run(301, "RetroThing", real("Games/Retro Demo/RetroThing"), "");
    run(302, "indie.exe", "/usr/bin/wine64", "C:\\Games\\Indie\\indie.exe\0"s, "/",
        "HOME="s + home + '\0');
    Guarded<GameCatalog> catalog;
    WithWindows source(makeProcProcessSource(files.text("proc")), {300, 301, 302});
    const std::vector<ProgramChoice> offered = listPrograms(catalog, source, linuxPathStyle);
    // Exactly three entries: both RetroThing programs and indie.exe.
    ASSERT_EQ(offered.size(), 3u);

    State state;
    std::vector<GameKey> bound;
    for (const ProgramChoice& choice : offered) {
        EXPECT_TRUE(isBindablePath(choice.path)) << choice.path; // this system's rule
        // Ids count up from 1000 by the binds made so far: 1000, 1001, 1002. Each becomes a
        // Store::pc key spelled as that number.
        const std::uint64_t gameId = 1000 + state.binds.size();
        state.binds.push_back(Bind{choice.path, gameId, choice.name, std::nullopt});
        bound.push_back(GameKey{Store::pc, std::to_string(gameId)});
    }
    // Binds written to state reach the catalog only through refreshMaps, so this must come before
    // the next scan.
    refreshMaps(*catalog.lock(), state);

    // The tracker's own scanner, as at the next tick.
    ProcessScanner tracker(source);
    std::vector<GameKey> matched;
    for (const InstalledGame& game :
         matchRunning(*catalog.lock(), test_support::processesOf(tracker.scan(false))))
        matched.push_back(game.key);
    EXPECT_THAT(matched, UnorderedElementsAre(bound[0], bound[1], bound[2]));
    // Once bound, a program counts as known and is no longer offered.
    EXPECT_THAT(listPrograms(catalog, source, linuxPathStyle), ::testing::IsEmpty());
}

TEST_F(LinuxPlayer, a_wine_program_nothing_resolves_keeps_its_whole_file_name) {
    // The kernel name is cut to 15 bytes, and /nowhere gives nothing to resolve the relative
    // argv[0] against.
    run(200, "Really Long Gam", "/usr/bin/wine64", "Really Long Game Name.exe\0"s, "/nowhere");
    const std::unique_ptr<ProcessSource> source = makeProcProcessSource(files.text("proc"));
    ProcessScanner scanner(*source);
    // The path is argv[0] exactly as written, so the whole file name survives the 15-byte cut of
    // the kernel name.
    EXPECT_THAT(test_support::pathsOf(scanner.scan(false)),
                ElementsAre("Really Long Game Name.exe"));
}

} // namespace
} // namespace playtally
