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

// The advice follows the failure: each kind its own words, a link only where the advice is to get
// the runtime, and the error code wherever a runtime or the window failed.
TEST(RuntimeNote, each_failure_kind_gets_its_own_advice) {
    const std::string url = "https://go.microsoft.com/fwlink/p/?LinkId=2124703";
    const std::string link = "<a href=\"" + url + "\">";
    const struct {
        const char* name;
        RuntimeProblem problem;
        std::string linked; // the task dialog's footer
        bool spellsOutAddress;
    } cases[] = {
        {"missing",
         {},
         "Playtally's window needs the Microsoft Edge WebView2 Runtime. " + link +
             "Download it from Microsoft</a>, then choose Open app in the tray icon's menu.",
         true},
        {"failing",
         {RuntimeProblemKind::failing, "0x80070002"},
         "The Microsoft Edge WebView2 Runtime is installed but could not start (error "
         "0x80070002). Repair it (Settings \u2192 Apps \u2192 Microsoft Edge WebView2 Runtime "
         "\u2192 Modify) or " +
             link +
             "install it again from Microsoft</a>, then choose Open app in the tray icon's "
             "menu.",
         true},
        {"override_folder",
         {RuntimeProblemKind::overrideFolder, "0x80070003"},
         "The WebView2 runtime that the WEBVIEW2_BROWSER_EXECUTABLE_FOLDER environment variable "
         "names could not start (error 0x80070003). Point the variable at a runtime's folder, or "
         "remove it, then choose Open app in the tray icon's menu.",
         false},
        {"window",
         {RuntimeProblemKind::window, "0x80070008"},
         "Playtally's window could not be made (error 0x80070008). Choose Open app in the tray "
         "icon's menu to try again; if it fails again, Playtally's log (playtally.log) tells "
         "support why.",
         false},
        {"page",
         {RuntimeProblemKind::page, ""},
         "Playtally's window stopped: its page crashed three times in a minute. Choose Open app "
         "in the tray icon's menu to try again; if it fails again, Playtally's log "
         "(playtally.log) tells support why.",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(runtimeNote(c.problem, true), c.linked);
        const std::string plain = runtimeNote(c.problem, false);
        EXPECT_EQ(plain.find("<a"), std::string::npos) << "a message box shows no markup";
        EXPECT_EQ(plain.find(url) != std::string::npos, c.spellsOutAddress) << plain;
        EXPECT_NE(plain.find(c.problem.errorCode), std::string::npos) << plain;
    }
}

TEST(RuntimeProblem, is_read_from_the_failed_stage_and_where_the_runtime_came_from) {
    const struct {
        const char* name;
        BrowserFailure failure;
        RuntimeProblem problem;
    } cases[] = {
        {"no_runtime", {.stage = std::string(BrowserFailure::kNoRuntime)}, {}},
        {"installed_library",
         {.stage = "runtime library", .code = HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND)},
         {RuntimeProblemKind::failing, "0x8007007E"}},
        {"installed_environment",
         {.stage = "environment", .code = E_FAIL, .runtimeType = kInstalledRuntime},
         {RuntimeProblemKind::failing, "0x80004005"}},
        {"named_folder_library",
         {.stage = "runtime library",
          .code = HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND),
          .runtimeType = kFixedRuntime},
         {RuntimeProblemKind::overrideFolder, "0x8007007E"}},
        {"window",
         {.stage = std::string(BrowserFailure::kWindow),
          .code = HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY)},
         {RuntimeProblemKind::window, "0x80070008"}},
        {"page",
         {.stage = std::string(BrowserFailure::kPage), .code = E_FAIL},
         {RuntimeProblemKind::page, "0x80004005"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(runtimeProblem(c.failure), c.problem);
    }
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
