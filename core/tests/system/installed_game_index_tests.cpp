#include "system/installed_game_index.h"
#include "text/normalize_path.h"

#include <gtest/gtest.h>

namespace playtally {
namespace {

InstalledGame game(Store store, std::string id, std::string dir) {
    return InstalledGame{GameKey{store, std::move(id)}, "Title " + dir, std::move(dir)};
}

std::vector<std::string> dirKeys(const InstalledGameIndex& index) {
    std::vector<std::string> keys;
    for (const IndexEntry& entry : index.entries())
        keys.push_back(entry.dirKey);
    return keys;
}

TEST(InstalledGameIndex, drops_folders_with_fewer_than_two_components) {
    const auto index = InstalledGameIndex::build({
        game(Store::steam, "1", "C:\\"),
        game(Store::steam, "2", "C:"),
        game(Store::steam, "3", "C:/"),
        game(Store::steam, "4", ""),
        game(Store::steam, "5", "Foo"),
        game(Store::steam, "6", "\\\\Foo\\\\"),
        game(Store::steam, "7", "  \xE3\x80\x80 "),
        game(Store::epic, "8", "d:\\games"),
        game(Store::gog, "9", "/home/User"),
    });
    EXPECT_EQ(dirKeys(index), (std::vector<std::string>{"\\home\\user", "d:\\games"}));
    EXPECT_EQ(index.size(), 2u);
}

TEST(InstalledGameIndex, first_record_of_a_key_wins) {
    const auto index = InstalledGameIndex::build({
        game(Store::steam, "70", "C:\\Steam\\steamapps\\common\\HL"),
        game(Store::steam, "70", "D:\\Library\\steamapps\\common\\HL"),
        // The same id from another store is another game.
        game(Store::epic, "70", "E:\\Epic\\HL"),
        // A dropped record does not take the key.
        game(Store::gog, "5", "C:\\"),
        game(Store::gog, "5", "C:\\GOG\\Game"),
    });
    ASSERT_EQ(index.size(), 3u);
    const InstalledGame* steam = index.findByPath("d:\\library\\steamapps\\common\\hl\\hl.exe");
    EXPECT_EQ(steam, nullptr);
    steam = index.findByPath("c:\\steam\\steamapps\\common\\hl\\hl.exe");
    ASSERT_NE(steam, nullptr);
    EXPECT_EQ(steam->key, (GameKey{Store::steam, "70"}));
    EXPECT_NE(index.findByPath("c:\\gog\\game\\run.exe"), nullptr);
}

TEST(InstalledGameIndex, keeps_found_order_among_many_folders_of_equal_length) {
    // Enough entries that an unstable sort would reorder them.
    std::vector<InstalledGame> records;
    for (int i = 0; i < 64; ++i) {
        const std::string id = std::to_string(i);
        const char name[] = {static_cast<char>('a' + (i * 7) % 26),
                             static_cast<char>('a' + (i * 11) % 26), '\0'};
        records.push_back(game(
            Store::steam, id, std::string(i % 3 == 0 ? "C:\\Games\\Long" : "C:\\G") + "\\" + name));
    }
    const auto index = InstalledGameIndex::build(records);
    ASSERT_EQ(index.size(), records.size());
    int previousId = -1;
    std::size_t previousLength = index.entries().front().dirKey.size();
    for (const IndexEntry& entry : index.entries()) {
        const int id = std::stoi(entry.game.key.storeGameId);
        if (entry.dirKey.size() != previousLength)
            previousId = -1;
        EXPECT_GT(id, previousId) << entry.dirKey;
        previousId = id;
        previousLength = entry.dirKey.size();
    }
}

TEST(InstalledGameIndex, orders_longest_folder_first_and_keeps_found_order_among_equals) {
    const auto index = InstalledGameIndex::build({
        game(Store::steam, "1", "C:\\ab"),
        game(Store::steam, "2", "C:\\Games\\Long"),
        game(Store::epic, "3", "C:\\cd"),
        game(Store::gog, "4", "C:\\ef"),
        game(Store::gog, "5", "C:\\Games\\X"),
    });
    EXPECT_EQ(dirKeys(index), (std::vector<std::string>{"c:\\games\\long", "c:\\games\\x", "c:\\ab",
                                                        "c:\\cd", "c:\\ef"}));
}

struct LookupCase {
    const char* name;
    std::string processPath; // as the system reports it; normalized by the test
    std::optional<GameKey> expected;
};

class InstalledGameLookup : public ::testing::TestWithParam<LookupCase> {
protected:
    // Steam before Epic before GOG, as the build reads them.
    const InstalledGameIndex index = InstalledGameIndex::build({
        game(Store::steam, "10", "D:/Games/Foo/"),
        game(Store::steam, "20", "d:\\steam\\steamapps\\common\\foo"),
        game(Store::steam, "30", "d:\\steam\\steamapps\\common\\foobar"),
        game(Store::steam, "40", "E:\\Shared"),
        game(Store::epic, "Shared", "e:/shared/"),
        game(Store::epic, "Outer", "F:\\Outer"),
        game(Store::gog, "50", "F:\\Outer\\Tools\\Editor"),
        game(Store::gog, "60", "C:\\Games"),
    });
};

TEST_P(InstalledGameLookup, finds_the_deepest_folder_that_contains_the_path) {
    const InstalledGame* found = index.findByPath(normalizePath(GetParam().processPath));
    if (!GetParam().expected) {
        EXPECT_EQ(found, nullptr) << found->key.storeGameId;
        return;
    }
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->key, *GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InstalledGameLookup,
    ::testing::Values(
        LookupCase{"other_separators_and_case", "d:\\GAMES\\foo\\Foo.exe",
                   GameKey{Store::steam, "10"}},
        LookupCase{"sibling_sharing_a_prefix",
                   "D:\\Steam\\steamapps\\common\\FooBar\\bin\\game.exe",
                   GameKey{Store::steam, "30"}},
        LookupCase{"shorter_sibling", "D:\\Steam\\steamapps\\common\\Foo\\game.exe",
                   GameKey{Store::steam, "20"}},
        LookupCase{"folder_itself_does_not_match", "D:\\Games\\Foo", std::nullopt},
        LookupCase{"folder_with_trailing_separator_is_the_folder", "D:\\Games\\Foo\\",
                   std::nullopt},
        LookupCase{"prefix_without_separator", "D:\\Games\\Foo2\\x.exe", std::nullopt},
        LookupCase{"same_folder_two_launchers_first_wins", "E:\\Shared\\x.exe",
                   GameKey{Store::steam, "40"}},
        LookupCase{"inner_folder_wins", "F:\\Outer\\Tools\\Editor\\edit.exe",
                   GameKey{Store::gog, "50"}},
        LookupCase{"outer_folder_directly", "F:\\Outer\\game.exe", GameKey{Store::epic, "Outer"}},
        LookupCase{"outer_folder_deeper_elsewhere", "F:\\Outer\\Tools\\x.exe",
                   GameKey{Store::epic, "Outer"}},
        LookupCase{"broad_folder_claims_everything_below", "C:\\Games\\Any\\thing.exe",
                   GameKey{Store::gog, "60"}},
        LookupCase{"other_drive", "G:\\Games\\Foo\\Foo.exe", std::nullopt},
        LookupCase{"bare_name", "foo.exe", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InstalledGameIndex, empty_when_no_reader_found_anything) {
    const auto index = InstalledGameIndex::build({});
    EXPECT_EQ(index.size(), 0u);
    EXPECT_EQ(index.findByPath("c:\\games\\x.exe"), nullptr);
}

} // namespace
} // namespace playtally
