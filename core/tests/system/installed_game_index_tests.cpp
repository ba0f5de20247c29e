#include "system/installed_game_index.h"
#include "text/normalize_path.h"

#include <gtest/gtest.h>
#include <map>
#include <optional>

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

void expectLookup(const InstalledGameIndex& index, const LookupCase& lookup) {
    const InstalledGame* found = index.findByPath(normalizePath(lookup.processPath));
    if (!lookup.expected) {
        EXPECT_EQ(found, nullptr) << found->key.storeGameId;
        return;
    }
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->key, *lookup.expected);
}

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
    expectLookup(index, GetParam());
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

// Where the fake machine's folders really lie, as the system's resolver reports them.
const std::map<std::string, std::string> kFinalPaths = {
    // A Steam library moved to another disk with a junction left in its place.
    {R"(D:\SteamLibrary\steamapps\common\Moved)", R"(E:\Library\steamapps\common\Moved)"},
    {R"(Z:\Games\Nas)", R"(\\nas\games\Nas)"},   // a mapped network drive
    {R"(S:\Game)", R"(C:\Users\Ann\Sub\Game)"},  // a substituted drive
    {R"(D:\Link\Root)", R"(E:\)"},               // a junction to a whole drive
    {R"(D:\Alias\Shared)", R"(F:\Real\Shared)"}, // reported as such by another launcher
    {R"(C:\Games\Same)", R"(c:\GAMES\same)"},    // only the letter case differs
};

FinalPathResolver fakeResolver(std::vector<std::string>* asked = nullptr) {
    return [asked](const std::string& folder) -> std::optional<std::string> {
        if (asked)
            asked->push_back(folder);
        const auto found = kFinalPaths.find(folder);
        return found == kFinalPaths.end() ? std::nullopt : std::optional(found->second);
    };
}

std::vector<InstalledGame> recordsWithFinalPaths() {
    return {
        game(Store::steam, "1", R"(D:\SteamLibrary\steamapps\common\Moved)"),
        game(Store::steam, "2", R"(Z:\Games\Nas)"),
        game(Store::epic, "3", R"(S:\Game)"),
        game(Store::gog, "4", R"(D:\Link\Root)"),
        game(Store::steam, "5", R"(D:\Alias\Shared)"),
        game(Store::epic, "6", R"(F:\Real\Shared)"),
        game(Store::gog, "7", R"(C:\Games\Same)"),
        game(Store::gog, "8", R"(D:\Unresolved\Game)"),
    };
}

class FinalPathLookup : public ::testing::TestWithParam<LookupCase> {
protected:
    const InstalledGameIndex index =
        InstalledGameIndex::build(recordsWithFinalPaths(), fakeResolver());
};

TEST_P(FinalPathLookup, finds_a_game_by_where_its_folder_really_lies) {
    expectLookup(index, GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FinalPathLookup,
    ::testing::Values(
        LookupCase{"behind_a_junction", R"(E:\Library\steamapps\common\Moved\bin\moved.exe)",
                   GameKey{Store::steam, "1"}},
        LookupCase{"by_the_reported_folder_still",
                   R"(D:\SteamLibrary\steamapps\common\Moved\moved.exe)",
                   GameKey{Store::steam, "1"}},
        LookupCase{"mapped_drive_as_network_path", R"(\\NAS\Games\Nas\nas.exe)",
                   GameKey{Store::steam, "2"}},
        LookupCase{"substituted_drive", R"(C:\Users\Ann\Sub\Game\game.exe)",
                   GameKey{Store::epic, "3"}},
        LookupCase{"junction_to_a_drive_root_claims_nothing", R"(E:\other.exe)", std::nullopt},
        LookupCase{"folder_reported_as_such_wins_over_a_final_path", R"(F:\Real\Shared\s.exe)",
                   GameKey{Store::epic, "6"}},
        LookupCase{"unresolved_folder_by_its_own_path", R"(D:\Unresolved\Game\g.exe)",
                   GameKey{Store::gog, "8"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InstalledGameIndex, each_kept_folder_is_resolved_once_and_its_game_counted_once) {
    std::vector<InstalledGame> records = recordsWithFinalPaths();
    records.push_back(game(Store::steam, "1", R"(D:\Again\Moved)")); // a key already taken
    records.push_back(game(Store::gog, "9", R"(C:\)"));              // a folder too broad
    std::vector<std::string> asked;
    const auto index = InstalledGameIndex::build(records, fakeResolver(&asked));

    // The first eight are kept, each asked about once; the last two never are.
    std::vector<std::string> kept;
    kept.reserve(8);
    for (std::size_t i = 0; i < 8; ++i)
        kept.push_back(records[i].installDir);
    EXPECT_EQ(asked, kept);
    EXPECT_EQ(index.size(), 8u);
    // Second keys for the junction, the network drive, the substituted drive and the alias; none
    // for a drive root, a mere change of case or a folder that could not be resolved.
    EXPECT_EQ(index.entries().size(), 12u);
}

struct FinalFormCase {
    const char* name;
    std::string finalPath;
    std::optional<std::string> expected;
};

class OrdinaryPathForm : public ::testing::TestWithParam<FinalFormCase> {};

TEST_P(OrdinaryPathForm, turns_a_final_path_back_into_the_usual_form) {
    EXPECT_EQ(ordinaryPathForm(GetParam().finalPath), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OrdinaryPathForm,
    ::testing::Values(
        FinalFormCase{"drive", R"(\\?\E:\Library\Game)", R"(E:\Library\Game)"},
        FinalFormCase{"network_share", R"(\\?\UNC\nas\games\Game)", R"(\\nas\games\Game)"},
        FinalFormCase{"volume_without_letter", R"(\\?\Volume{0b1e2f}\Game)", std::nullopt},
        FinalFormCase{"not_a_final_path", R"(E:\Library\Game)", std::nullopt},
        FinalFormCase{"prefix_alone", R"(\\?\)", std::nullopt},
        FinalFormCase{"network_prefix_alone", R"(\\?\UNC\)", std::nullopt},
        FinalFormCase{"digit_is_no_drive", R"(\\?\1:\Game)", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InstalledGameIndex, empty_when_no_reader_found_anything) {
    const auto index = InstalledGameIndex::build({});
    EXPECT_EQ(index.size(), 0u);
    EXPECT_EQ(index.findByPath("c:\\games\\x.exe"), nullptr);
}

} // namespace
} // namespace playtally
