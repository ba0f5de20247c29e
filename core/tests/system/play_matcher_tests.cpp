#include "system/play_matcher.h"
#include "text/normalize_path.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <optional>

namespace playtally {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

InstalledGame installed(Store store, std::string id, std::string title, std::string dir) {
    return InstalledGame{GameKey{store, std::move(id)}, std::move(title), std::move(dir)};
}

GameKey pc(std::string id) {
    return GameKey{Store::pc, std::move(id)};
}
GameKey steam(std::string id) {
    return GameKey{Store::steam, std::move(id)};
}

// One catalog holding every kind of source, refreshed the way the tracker does it each tick.
class PlayMatcherTest : public ::testing::Test {
protected:
    PlayMatcherTest() {
        replaceInstalled(catalog,
                         InstalledGameIndex::build({
                             installed(Store::steam, "100", "Foo", "D:/Games/Foo/"),
                             installed(Store::steam, "300", "Outer", R"(E:\Lib\Outer)"),
                             installed(Store::epic, "301", "Inner", R"(E:\Lib\Outer\Inner)"),
                             installed(Store::gog, "400", "Bar", R"(C:\Games\Foo\Bar)"),
                         }));
        state.binds = {
            Bind{R"(d:\games\foo\BIN\Foo.EXE)", 7, "Bound Foo", std::nullopt},
            Bind{R"(C:\Games\Bound\unins000.exe)", 8, "Bound Uninstaller", std::nullopt},
        };
        state.known.games = {
            KnownGame{50, "Known Game", {"Game.exe"}},
            KnownGame{51, "Odd Entries", {R"(bin\other.exe)", "game2", "x.exe.bak", "a/b.exe"}},
            KnownGame{60, "First Launcher", {"launcher.exe"}},
            KnownGame{61, "Second Launcher", {"LAUNCHER.exe"}},
            KnownGame{62, "Spaced", {" SPACED.EXE\t"}},
            KnownGame{63, "Crash", {"crashpad_handler.exe"}},
        };
        refreshMaps(catalog, state);
    }

    std::optional<GameKey> keyOf(std::string_view path) const {
        const InstalledGame* game = identify(catalog, path);
        return game ? std::optional<GameKey>(game->key) : std::nullopt;
    }

    GameCatalog catalog;
    State state;
};

struct IdentifyCase {
    const char* name;
    const char* path;
    std::optional<GameKey> expected;

    friend void PrintTo(const IdentifyCase& c, std::ostream* out) { *out << c.name; }
};

class Identify : public PlayMatcherTest, public ::testing::WithParamInterface<IdentifyCase> {};

TEST_P(Identify, recognises_the_game) {
    EXPECT_EQ(keyOf(GetParam().path), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    PlayMatcher, Identify,
    ::testing::Values(
        IdentifyCase{"bind_matches_after_normalizing_and_wins_over_install_folder",
                     "D:/Games/Foo/bin/foo.exe", pc("7")},
        IdentifyCase{"install_folder_matches_any_program_below_it", R"(d:\GAMES\foo\Other.exe)",
                     steam("100")},
        IdentifyCase{"install_folder_itself_is_not_a_program_in_it", R"(D:\Games\Foo)",
                     std::nullopt},
        IdentifyCase{"sibling_folder_sharing_the_name_start", R"(D:\Games\FooBar\foo.exe)",
                     std::nullopt},
        IdentifyCase{"helper_in_an_install_folder_is_never_the_game",
                     R"(D:\Games\Foo\unins000.exe)", std::nullopt},
        IdentifyCase{"helper_is_never_matched_even_when_bound", R"(C:\Games\Bound\unins000.exe)",
                     std::nullopt},
        IdentifyCase{"inner_install_folder_wins_for_its_programs", R"(E:\Lib\Outer\Inner\in.exe)",
                     GameKey{Store::epic, "301"}},
        IdentifyCase{"outer_install_folder_keeps_its_own_programs", R"(E:\Lib\Outer\out.exe)",
                     steam("300")},
        IdentifyCase{"parent_of_an_install_folder_is_not_that_game", R"(C:\Games\Foo\foo.exe)",
                     std::nullopt},
        IdentifyCase{"bare_name_matches_a_known_executable", "Game.exe", pc("50")},
        IdentifyCase{"full_path_outside_every_folder_matches_a_known_executable",
                     R"(C:\Anywhere\GAME.EXE)", pc("50")},
        IdentifyCase{"bare_name_never_matches_a_bind", "Foo.EXE", std::nullopt},
        IdentifyCase{"known_entry_with_a_folder_is_ignored", "other.exe", std::nullopt},
        IdentifyCase{"known_entry_with_a_slash_is_ignored", "b.exe", std::nullopt},
        IdentifyCase{"known_entry_without_exe_is_ignored", "game2", std::nullopt},
        IdentifyCase{"known_entry_with_text_after_exe_is_ignored", "x.exe.bak", std::nullopt},
        IdentifyCase{"later_known_game_wins_a_shared_executable", "launcher.exe", pc("61")},
        IdentifyCase{"known_entry_is_trimmed_and_lowered", "Spaced.exe", pc("62")},
        IdentifyCase{"known_helper_name_is_never_matched", "CrashPad_Handler.exe", std::nullopt},
        IdentifyCase{"unknown_program", R"(C:\Tools\editor.exe)", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PlayMatcherTest, games_made_from_binds_and_known_games_carry_pc_key_and_title) {
    const InstalledGame* bound = identify(catalog, R"(D:\Games\Foo\bin\foo.exe)");
    ASSERT_NE(bound, nullptr);
    EXPECT_EQ(*bound, (InstalledGame{pc("7"), "Bound Foo", ""}));
    const InstalledGame* known = identify(catalog, "game.exe");
    ASSERT_NE(known, nullptr);
    EXPECT_EQ(*known, (InstalledGame{pc("50"), "Known Game", ""}));
}

TEST_F(PlayMatcherTest, game_ids_are_written_in_plain_decimal) {
    state.known.games = {KnownGame{0, "Zero", {"zero.exe"}},
                         KnownGame{18446744073709551615u, "Max", {"max.exe"}}};
    refreshMaps(catalog, state);
    EXPECT_EQ(keyOf("zero.exe"), pc("0"));
    EXPECT_EQ(keyOf("max.exe"), pc("18446744073709551615"));
}

TEST_F(PlayMatcherTest, one_entry_per_game_in_the_order_of_its_first_process) {
    const std::vector<RunningProcess> processes = {
        {R"(C:\Tools\editor.exe)", true},
        {R"(D:\Games\Foo\launcher_stub.exe)", false},
        {"game.exe", true},
        {R"(D:\Games\Foo\foo.exe)", true},
        {R"(D:\Games\Foo\foo.exe)", false},
        {R"(D:\Games\Foo\crashpad_handler.exe)", false},
    };
    const std::vector<InstalledGame> matched = matchRunning(catalog, processes);
    ASSERT_EQ(matched.size(), 2u);
    EXPECT_EQ(matched[0].key, steam("100"));
    EXPECT_EQ(matched[0].title, "Foo");
    EXPECT_EQ(matched[1].key, pc("50"));
}

TEST_F(PlayMatcherTest, refresh_rebuilds_the_maps_from_the_current_state) {
    state.binds.clear();
    state.known.games = {KnownGame{70, "New", {"new.exe"}}};
    refreshMaps(catalog, state);
    EXPECT_EQ(keyOf(R"(D:\Games\Foo\bin\foo.exe)"), steam("100")); // no bind any more
    EXPECT_EQ(keyOf("game.exe"), std::nullopt);
    EXPECT_EQ(keyOf("new.exe"), pc("70"));
}

TEST_F(PlayMatcherTest, new_index_empties_the_maps_until_the_next_refresh) {
    replaceInstalled(catalog, InstalledGameIndex::build({}));
    EXPECT_EQ(keyOf(R"(D:\Games\Foo\bin\foo.exe)"), std::nullopt);
    EXPECT_EQ(keyOf("game.exe"), std::nullopt);
    refreshMaps(catalog, state);
    EXPECT_EQ(keyOf(R"(D:\Games\Foo\bin\foo.exe)"), pc("7"));
}

TEST(PlayMatcher, install_folder_lookup_gives_what_the_index_walk_gives) {
    const std::vector<InstalledGame> records = {
        installed(Store::steam, "1", "Steam Shared", R"(D:\Games\Shared)"),
        installed(Store::epic, "2", "Epic Shared", "d:/games/shared/"),
        installed(Store::steam, "3", "Deep", R"(D:\Games\Shared\Deep\Er)"),
        installed(Store::gog, "4", "Doubled", R"(E:\\Odd\\Folder)"),
        installed(Store::gog, "5", "Linux", "/home/ann/Games/Foo"),
        installed(Store::gog, "6", "Prefix", R"(D:\Games\Sha)"),
    };
    GameCatalog catalog;
    replaceInstalled(catalog, InstalledGameIndex::build(records));
    const InstalledGameIndex reference = InstalledGameIndex::build(records);
    for (const char* path :
         {R"(D:\Games\Shared\a.exe)", R"(D:\Games\Shared\Deep\b.exe)",
          R"(D:\Games\Shared\Deep\Er\c.exe)", R"(D:\Games\Shared\Deep\Er)",
          R"(D:\Games\Sharedx\d.exe)", R"(D:\Games\Sha\e.exe)", R"(E:\\Odd\\Folder\\f.exe)",
          R"(E:\Odd\Folder\f.exe)", "/home/ann/Games/Foo/bin/foo", "/home/ann/Games/Foo",
          R"(\x.exe)", R"(D:\Games)", "g.exe"}) {
        const InstalledGame* expected = reference.findByPath(normalizePath(path));
        const InstalledGame* found = identify(catalog, path);
        ASSERT_EQ(found == nullptr, expected == nullptr) << path;
        if (expected != nullptr) {
            EXPECT_EQ(found->key, expected->key) << path;
        }
    }
    // Two launchers reporting one folder: the one read first.
    EXPECT_EQ(identify(catalog, R"(D:\Games\Shared\a.exe)")->key, steam("1"));
}

TEST(PlayMatcher, empty_catalog_matches_nothing) {
    GameCatalog catalog;
    refreshMaps(catalog, State{});
    EXPECT_THAT(matchRunning(catalog, {{R"(C:\Games\foo.exe)", true}, {"game.exe", false}}),
                IsEmpty());
}

} // namespace
} // namespace playtally
