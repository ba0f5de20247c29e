#include "launcher_files.h"
#include "system/heroic_games.h"

#include <gtest/gtest.h>

namespace playtally {
namespace {

InstalledGame game(Store store, std::string id, std::string title, std::string dir) {
    return InstalledGame{GameKey{store, std::move(id)}, std::move(title), std::move(dir)};
}

// legendary's metadata of one item: its catalog item id, categories and, for DLC, its game.
std::string metadata(std::string_view id, std::string_view categories = R"([{"path":"games"}])",
                     std::string_view extra = "") {
    return R"({"app_name":"x","asset_infos":{"Windows":{"catalog_item_id":"fallback1"}},)"
           R"("metadata":{"id":")" +
           std::string(id) + R"(","categories":)" + std::string(categories) + std::string(extra) +
           "}}";
}

class LegendaryGames : public ::testing::Test {
protected:
    void install(std::string_view appName, std::string_view entry, std::string_view meta) {
        entries += std::string(entries.empty() ? "" : ",") + "\"" + std::string(appName) +
                   "\":" + std::string(entry);
        files.write("legendary/installed.json", "{" + entries + "}");
        if (!meta.empty())
            files.write("legendary/metadata/" + std::string(appName) + ".json", meta);
    }
    std::vector<InstalledGame> read() { return readLegendaryGames(files.text("legendary")); }

    LauncherFiles files;
    std::string entries;
};

TEST_F(LegendaryGames, games_carry_epics_catalog_item_id_and_their_title) {
    install(
        "Fennel",
        R"({"app_name":"Fennel","title":" Fennel Quest ","install_path":"/g/Fennel","is_dlc":false})",
        metadata("abc123DEF"));
    install("Basil", R"({"app_name":"Basil","install_path":"/g/Basil"})", metadata("b0b"));
    EXPECT_EQ(read(), (std::vector<InstalledGame>{
                          game(Store::epic, "b0b", "Basil", "/g/Basil"),
                          game(Store::epic, "abc123DEF", "Fennel Quest", "/g/Fennel")}));
}

struct LegendaryCase {
    const char* name;
    std::string entry;
    std::string meta; // empty: no metadata file
    std::optional<std::string> id;
};

class LegendaryEntry : public LegendaryGames,
                       public ::testing::WithParamInterface<LegendaryCase> {};

TEST_P(LegendaryEntry, gives_a_game_or_nothing) {
    install("App", GetParam().entry, GetParam().meta);
    const std::vector<InstalledGame> games = read();
    if (!GetParam().id) {
        EXPECT_TRUE(games.empty());
        return;
    }
    ASSERT_EQ(games.size(), 1u);
    EXPECT_EQ(games[0].key, (GameKey{Store::epic, *GetParam().id}));
}

const std::string kEntry = R"({"app_name":"App","title":"T","install_path":"/g/App"})";

INSTANTIATE_TEST_SUITE_P(
    Heroic, LegendaryEntry,
    ::testing::Values(
        LegendaryCase{"plain_game", kEntry, metadata("id1"), "id1"},
        LegendaryCase{"dlc_flag", R"({"app_name":"App","install_path":"/g/A","is_dlc":true})",
                      metadata("id1"), std::nullopt},
        LegendaryCase{"dlc_by_its_main_game", kEntry,
                      metadata("id1", R"([{"path":"games"}])", R"(,"mainGameItem":{"id":"m"})"),
                      std::nullopt},
        LegendaryCase{"not_a_game", kEntry, metadata("id1", R"([{"path":"applications"}])"),
                      std::nullopt},
        LegendaryCase{"empty_categories", kEntry, metadata("id1", "[]"), std::nullopt},
        LegendaryCase{"games_among_other_categories", kEntry,
                      metadata("id1", R"([{"path":"addons"},{"path":"games"}])"), "id1"},
        LegendaryCase{"id_with_a_hyphen", kEntry, metadata("id-1"), std::nullopt},
        LegendaryCase{"id_from_the_windows_asset_when_metadata_has_none", kEntry, metadata(" "),
                      "fallback1"},
        LegendaryCase{"no_metadata_file", kEntry, "", std::nullopt},
        LegendaryCase{"metadata_not_json", kEntry, "{", std::nullopt},
        LegendaryCase{"no_install_path", R"({"app_name":"App","title":"T"})", metadata("id1"),
                      std::nullopt},
        LegendaryCase{"entry_not_an_object", R"("App")", metadata("id1"), std::nullopt},
        LegendaryCase{"app_name_leaving_the_folder",
                      R"({"app_name":"../App","install_path":"/g/A"})", metadata("id1"),
                      std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LegendaryGames, unreadable_or_malformed_lists_give_nothing) {
    EXPECT_TRUE(read().empty());
    files.write("legendary/installed.json", "[1,2]");
    EXPECT_TRUE(read().empty());
    files.write("legendary/installed.json", std::string(kMaxDataFileBytes + 1, ' '));
    EXPECT_TRUE(read().empty());
}

class HeroicGogGames : public ::testing::Test {
protected:
    std::vector<InstalledGame> read() { return readHeroicGogGames(files.text("heroic")); }
    LauncherFiles files;
};

TEST_F(HeroicGogGames, titles_come_from_the_library_else_the_folder_name) {
    files.write("heroic/gog_store/installed.json", R"({"installed":[
        {"appName":"1207658924","install_path":"/g/GOG/Unreal Gold","platform":"windows"},
        {"appName":"1440164514","install_path":"/g/GOG/Tyrian 2000/","platform":"linux"},
        {"appName":"1300000000","install_path":"/g/GOG/Expansion","is_dlc":true},
        {"appName":"12a4","install_path":"/g/GOG/Odd"},
        {"appName":"1500000000"}
    ]})");
    files.write("heroic/gog_store/library.json", R"({"games":[
        {"app_name":"1207658924","title":"Unreal Gold","art_cover":"x","extra":{"deep":[1,2]}},
        {"app_name":"99","title":"Not installed"}
    ],"totalGames":2})");
    EXPECT_EQ(read(), (std::vector<InstalledGame>{
                          game(Store::gog, "1207658924", "Unreal Gold", "/g/GOG/Unreal Gold"),
                          game(Store::gog, "1440164514", "Tyrian 2000", "/g/GOG/Tyrian 2000/")}));

    // Without a readable library every title is the folder's.
    files.write("heroic/gog_store/library.json", "not json");
    EXPECT_EQ(read()[0].title, "Unreal Gold");
}

TEST_F(HeroicGogGames, missing_or_malformed_list_gives_nothing) {
    EXPECT_TRUE(read().empty());
    files.write("heroic/gog_store/installed.json", R"({"installed":{"a":1}})");
    EXPECT_TRUE(read().empty());
}

} // namespace
} // namespace playtally
