// What the dialog in the window's place says for each status the page could be drawing.

#include "platform/win32/wide_text.h"
#include "shell/win32/fallback_text.h"

#include <gtest/gtest.h>
#include <string>

namespace playtally::win32 {
namespace {

struct TextCase {
    const char* name;
    const char* status;
    int secondsSinceStatus;
    FallbackText expected;
};

const std::string kWhere = "Enter it in the app: Settings \u2192 PC tracker.";
const std::string kNoCode = "\u00B7\u00B7\u00B7-\u00B7\u00B7\u00B7";

FallbackText pairing(const std::string& code, const std::string& note, bool newCode) {
    return {"Connect this PC: " + code, kWhere + (note.empty() ? "" : "\n" + note), true, newCode};
}

FallbackText noWindow(const char* body) {
    return {"Playtally can't show its window", body, false, false};
}

class FallbackTextFor : public ::testing::TestWithParam<TextCase> {};

TEST_P(FallbackTextFor, says_what_the_page_would) {
    EXPECT_EQ(fallbackText(GetParam().status, GetParam().secondsSinceStatus), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, FallbackTextFor,
    ::testing::Values(
        TextCase{"no_status_yet", "", 0, noWindow("Playtally keeps running in the tray.")},
        TextCase{"not_json", "{", 0, noWindow("Playtally keeps running in the tray.")},
        TextCase{"paired_not_a_bool", R"({"paired":0})", 0,
                 noWindow("Playtally keeps running in the tray.")},
        TextCase{"paired", R"({"paired":true,"pairing":{"state":"idle"}})", 0,
                 noWindow("Playtally keeps tracking your games from the tray.")},
        TextCase{"idle_before_the_first_run", R"({"paired":false,"pairing":{"state":"idle"}})", 0,
                 pairing(kNoCode, "", false)},
        TextCase{"starting", R"({"paired":false,"pairing":{"state":"starting","code":null}})", 0,
                 pairing(kNoCode, "Getting a code\u2026", false)},
        TextCase{
            "waiting_counts_down_since_the_status",
            R"({"paired":false,"pairing":{"state":"waiting","code":"K7Q-M2X","secondsLeft":605,"offline":false}})",
            5, pairing("K7Q-M2X", "Expires in 10:00", false)},
        TextCase{
            "waiting_pads_the_seconds",
            R"({"paired":false,"pairing":{"state":"waiting","code":"K7Q-M2X","secondsLeft":69}})",
            0, pairing("K7Q-M2X", "Expires in 1:09", false)},
        TextCase{
            "waiting_offline",
            R"({"paired":false,"pairing":{"state":"waiting","code":"K7Q-M2X","secondsLeft":61,"offline":true}})",
            0, pairing("K7Q-M2X", "Offline, still trying \u00B7 Expires in 1:01", false)},
        TextCase{
            "waiting_run_out_hides_the_code",
            R"({"paired":false,"pairing":{"state":"waiting","code":"K7Q-M2X","secondsLeft":30}})",
            30, pairing(kNoCode, "That code expired.", true)},
        TextCase{"expired", R"({"paired":false,"pairing":{"state":"expired","code":null}})", 0,
                 pairing(kNoCode, "That code expired.", true)},
        TextCase{
            "failed_shows_its_message",
            R"({"paired":false,"pairing":{"state":"failed","message":"Couldn't get a code. Try again in a minute."}})",
            0, pairing(kNoCode, "Couldn't get a code. Try again in a minute.", true)},
        TextCase{"failed_without_message",
                 R"({"paired":false,"pairing":{"state":"failed","message":null}})", 0,
                 pairing(kNoCode, "", true)},
        TextCase{"unpaired_without_pairing", R"({"paired":false})", 0,
                 pairing(kNoCode, "That code expired.", true)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RuntimeNote, links_only_the_download_page_or_spells_it_out) {
    const std::string url = "https://go.microsoft.com/fwlink/p/?LinkId=2124703";
    EXPECT_EQ(runtimeNote({}, true),
              "Playtally's window needs the Microsoft Edge WebView2 Runtime. <a href=\"" + url +
                  "\">Download it from Microsoft</a>, then choose Open app in the tray icon's "
                  "menu.");
    const std::string plain = runtimeNote({}, false);
    EXPECT_NE(plain.find(url), std::string::npos);
    EXPECT_EQ(plain.find("<a"), std::string::npos);
}

TEST(RuntimeNote, an_installed_runtime_that_could_not_start_is_told_apart_with_its_code) {
    const std::string url = "https://go.microsoft.com/fwlink/p/?LinkId=2124703";
    const RuntimeProblem failed{true, "0x80070002"};
    EXPECT_EQ(runtimeNote(failed, true),
              "The Microsoft Edge WebView2 Runtime is installed but could not start (error "
              "0x80070002). <a href=\"" +
                  url +
                  "\">Install it again from Microsoft</a>, then choose Open app in the tray "
                  "icon's menu.");
    const std::string plain = runtimeNote(failed, false);
    EXPECT_NE(plain.find("0x80070002"), std::string::npos);
    EXPECT_NE(plain.find(url), std::string::npos);
    EXPECT_EQ(plain.find("<a"), std::string::npos);
}

TEST(DialogTextChange, only_a_text_no_longer_and_of_as_many_lines_changes_in_place) {
    const struct {
        const wchar_t* shown;
        const wchar_t* next;
        bool inPlace;
    } cases[] = {
        {L"Expires in 4:59", L"Expires in 4:58", true},
        {L"Expires in 10:00", L"Expires in 9:59", true},
        {L"Expires in 9:59", L"Expires in 10:00", false}, // longer: it would be clipped
        {L"Where\nExpires in 4:59", L"Where\nExpired", true},
        {L"Where\nExpired", L"Where", false},                // a line fewer
        {L"Where and more words", L"Where\nExpired", false}, // a line more
        {L"", L"", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(changesInPlace(c.shown, c.next), c.inPlace)
            << narrow(c.shown) << " -> " << narrow(c.next);
    }
}

} // namespace
} // namespace playtally::win32
