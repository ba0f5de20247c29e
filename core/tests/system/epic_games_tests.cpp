/*
 * Tests for reading Epic launcher manifests. parseEpicManifest turns one JSON text into at most
 * one InstalledGame, and epicManifestFolder builds the folder that holds the manifests from a
 * program-data folder. isEpicManifestName picks files by extension, and readEpicManifests applies
 * the name check and the parse to every entry of a folder. The folder test builds real files
 * through LauncherFiles. It compares sorted lists on both sides, so the order in which the folder
 * lists its files does not matter.
 */
#include "launcher_files.h"
#include "system/epic_games.h"

#include <gtest/gtest.h>

namespace playtally {
namespace {

// Builds the expected value. The key's store is always Store::epic, and the id, title and folder
// are taken as given, already trimmed.
InstalledGame epicGame(std::string id, std::string title, std::string dir) {
    return InstalledGame{GameKey{Store::epic, std::move(id)}, std::move(title), std::move(dir)};
}

// One row: a test name, the manifest text, and the game expected, or nullopt when the manifest
// must be rejected.
struct ManifestCase {
    const char* name;
    std::string_view json;
    std::optional<InstalledGame> expected;
};

class EpicManifest : public ::testing::TestWithParam<ManifestCase> {};

// Compares whole optionals, so a rejected manifest must give nullopt and an accepted one must
// match in id, title and folder.
TEST_P(EpicManifest, gives_one_game_or_nothing) {
    EXPECT_EQ(parseEpicManifest(GetParam().json), GetParam().expected);
}

// Rules shown by these rows. Id, title and folder are trimmed. A blank or non-string DisplayName
// falls back to AppName. Only a boolean true bIsIncompleteInstall rejects. A non-blank
// MainGameCatalogItemId that differs from the id, even only in case, rejects. An AppCategories
// array must hold exactly "games", so an empty array rejects, while a non-array is ignored. Ids
// with a hyphen or a non-ASCII letter are rejected. Member names match case-sensitively, and the
// top level must be an object.
INSTANTIATE_TEST_SUITE_P(
    Cases, EpicManifest,
    ::testing::Values(
        ManifestCase{
            "complete",
            R"({"CatalogItemId":"4fe75bbc5a674f4f9b356b5c90567da5","DisplayName":"Fortnite",
                         "InstallLocation":"C:\\Program Files\\Epic Games\\Fortnite","AppCategories":["public","games","applications"],
                         "bIsIncompleteInstall":false,"MainGameCatalogItemId":"4fe75bbc5a674f4f9b356b5c90567da5"})",
            epicGame("4fe75bbc5a674f4f9b356b5c90567da5", "Fortnite",
                     "C:\\Program Files\\Epic Games\\Fortnite")},
        ManifestCase{"only_required_members",
                     R"({"CatalogItemId":"abc","AppName":"Sugar","InstallLocation":"D:\\Sugar"})",
                     epicGame("abc", "Sugar", "D:\\Sugar")},
        ManifestCase{
            "blank_display_name_uses_app_name",
            R"({"CatalogItemId":"abc","DisplayName":"  ","AppName":" Sugar ","InstallLocation":" D:\\Sugar "})",
            epicGame("abc", "Sugar", "D:\\Sugar")},
        ManifestCase{
            "display_name_not_string_uses_app_name",
            R"({"CatalogItemId":"abc","DisplayName":7,"AppName":"Sugar","InstallLocation":"D:\\S"})",
            epicGame("abc", "Sugar", "D:\\S")},
        ManifestCase{"id_trimmed",
                     R"({"CatalogItemId":" abc\t","DisplayName":"T","InstallLocation":"D:\\T"})",
                     epicGame("abc", "T", "D:\\T")},
        ManifestCase{
            "incomplete_install",
            R"({"CatalogItemId":"abc","DisplayName":"T","InstallLocation":"D:\\T","bIsIncompleteInstall":true})",
            std::nullopt},
        ManifestCase{
            "incomplete_flag_as_string_is_ignored",
            R"({"CatalogItemId":"abc","DisplayName":"T","InstallLocation":"D:\\T","bIsIncompleteInstall":"true"})",
            epicGame("abc", "T", "D:\\T")},
        ManifestCase{
            "add_on_of_another_game",
            R"({"CatalogItemId":"dlc1","MainGameCatalogItemId":"base","DisplayName":"T","InstallLocation":"D:\\T"})",
            std::nullopt},
        ManifestCase{
            "main_id_differs_in_case",
            R"({"CatalogItemId":"abc","MainGameCatalogItemId":"ABC","DisplayName":"T","InstallLocation":"D:\\T"})",
            std::nullopt},
        ManifestCase{
            "main_id_blank",
            R"({"CatalogItemId":"abc","MainGameCatalogItemId":" ","DisplayName":"T","InstallLocation":"D:\\T"})",
            epicGame("abc", "T", "D:\\T")},
        ManifestCase{
            "empty_categories",
            R"({"CatalogItemId":"abc","AppCategories":[],"DisplayName":"T","InstallLocation":"D:\\T"})",
            std::nullopt},
        ManifestCase{
            "categories_without_games",
            R"({"CatalogItemId":"abc","AppCategories":["applications","Games"],"DisplayName":"T","InstallLocation":"D:\\T"})",
            std::nullopt},
        ManifestCase{
            "categories_not_an_array",
            R"({"CatalogItemId":"abc","AppCategories":"applications","DisplayName":"T","InstallLocation":"D:\\T"})",
            epicGame("abc", "T", "D:\\T")},
        ManifestCase{"id_with_hyphen",
                     R"({"CatalogItemId":"ab-c","DisplayName":"T","InstallLocation":"D:\\T"})",
                     std::nullopt},
        ManifestCase{"id_with_non_ascii_letter",
                     R"({"CatalogItemId":"ab\u00e9","DisplayName":"T","InstallLocation":"D:\\T"})",
                     std::nullopt},
        ManifestCase{"id_not_string",
                     R"({"CatalogItemId":12,"DisplayName":"T","InstallLocation":"D:\\T"})",
                     std::nullopt},
        ManifestCase{"no_install_location", R"({"CatalogItemId":"abc","DisplayName":"T"})",
                     std::nullopt},
        ManifestCase{"no_title", R"({"CatalogItemId":"abc","InstallLocation":"D:\\T"})",
                     std::nullopt},
        ManifestCase{"member_names_are_case_sensitive",
                     R"({"catalogItemId":"abc","DisplayName":"T","InstallLocation":"D:\\T"})",
                     std::nullopt},
        ManifestCase{"top_level_array",
                     R"([{"CatalogItemId":"abc","DisplayName":"T","InstallLocation":"D:\\T"}])",
                     std::nullopt},
        ManifestCase{"truncated", R"({"CatalogItemId":"abc","DisplayName":"T","InstallLoc)",
                     std::nullopt},
        ManifestCase{"empty", "", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// An absent program-data folder and an empty one both fall back to C:\ProgramData. The launcher's
// subpath is then joined with joinPath.
TEST(EpicManifestFolder, uses_program_data_or_its_usual_place) {
    EXPECT_EQ(epicManifestFolder(std::nullopt),
              joinPath("C:\\ProgramData", "Epic\\EpicGamesLauncher\\Data\\Manifests"));
    EXPECT_EQ(epicManifestFolder(""), epicManifestFolder(std::nullopt));
    EXPECT_EQ(epicManifestFolder("D:\\Data"),
              joinPath("D:\\Data", "Epic\\EpicGamesLauncher\\Data\\Manifests"));
}

// The extension must be exactly the last one, in any letter case. "x.y.Item" passes, but
// "A1B2.item.bak" does not, and ".item" with no name before it is rejected.
TEST(EpicManifestName, needs_the_item_extension_in_any_case) {
    for (std::string_view name : {"A1B2.item", "A1B2.ITEM", "x.y.Item"})
        EXPECT_TRUE(isEpicManifestName(pathFromText(name))) << name;
    for (std::string_view name :
         {"A1B2.itemx", "A1B2.ite", "A1B2.item.bak", "A1B2", "A1B2.json", ".item"})
        EXPECT_FALSE(isEpicManifestName(pathFromText(name))) << name;
}

TEST(EpicManifests, reads_every_game_manifest_in_the_folder) {
    LauncherFiles files;
    // The shared tail of every manifest. Each file prepends its own opening brace and
    // CatalogItemId, then closes the object, except broken.item.
    const std::string body = R"(,"DisplayName":"T","InstallLocation":"D:\\G")";
    files.write("Manifests/good.item", R"({"CatalogItemId":"good")" + body + "}");
    files.write("Manifests/CAPS.ITEM", R"({"CatalogItemId":"caps")" + body + "}");
    // Each of these files must be dropped. The add-on points at another game, partial is an
    // incomplete install, and broken lacks its closing brace. latin1 holds the byte 0xE9, which is
    // not valid UTF-8, and other.itemx has the wrong extension. folder.item is a folder, not a
    // file.
    files.write("Manifests/addon.item",
                R"({"CatalogItemId":"dlc","MainGameCatalogItemId":"good")" + body + "}");
    files.write("Manifests/partial.item",
                R"({"CatalogItemId":"part","bIsIncompleteInstall":true)" + body + "}");
    files.write("Manifests/broken.item", R"({"CatalogItemId":"broken")" + body);
    files.write("Manifests/latin1.item", "{\"CatalogItemId\":\"latin\",\"DisplayName\":\"caf\xE9\","
                                         "\"InstallLocation\":\"D:\\\\G\"}");
    files.write("Manifests/other.itemx", R"({"CatalogItemId":"other")" + body + "}");
    files.makeFolder("Manifests/folder.item");

    // Only good and caps survive. CAPS.ITEM shows the extension check ignoring case while reading
    // a folder.
    EXPECT_EQ(sorted(readEpicManifests(files.text("Manifests"))),
              sorted({epicGame("good", "T", "D:\\G"), epicGame("caps", "T", "D:\\G")}));
    // A folder that does not exist gives an empty list rather than failing.
    EXPECT_TRUE(readEpicManifests(files.text("Missing")).empty());
}

} // namespace
} // namespace playtally
