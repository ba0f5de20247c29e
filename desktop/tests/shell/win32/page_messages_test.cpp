// Where the page lives and what travels over the bridge.

#include "shell/win32/page_messages.h"

#include "ui/assets.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace playtally::win32 {
namespace {

using nlohmann::json;

struct PathCase {
    const char* url;
    // None means the URL lies outside the page origin.
    std::optional<std::string> path;
};

class PagePath : public ::testing::TestWithParam<PathCase> {};

TEST_P(PagePath, only_the_page_origin_has_a_path) {
    EXPECT_EQ(pagePath(GetParam().url), GetParam().path) << GetParam().url;
}

// A path comes only from https and the exact host, in any letter case, with no port; the query and
// fragment are dropped, and a missing path reads as "/". A longer host, an explicit port, user
// info before "@", plain http, other sites, about:blank and an empty text all give none.
INSTANTIATE_TEST_SUITE_P(
    Urls, PagePath,
    ::testing::Values(PathCase{"https://app.playtally.invalid/index.html", "/index.html"},
                      PathCase{"https://app.playtally.invalid/", "/"},
                      PathCase{"https://app.playtally.invalid", "/"},
                      PathCase{"HTTPS://APP.Playtally.invalid/app.js", "/app.js"},
                      PathCase{"https://app.playtally.invalid/app.js?v=2#top", "/app.js"},
                      PathCase{"https://app.playtally.invalid?x", "/"},
                      PathCase{"https://app.playtally.invalid.example.com/index.html", {}},
                      PathCase{"https://app.playtally.invalid:8443/index.html", {}},
                      PathCase{"https://app.playtally.invalid@example.com/", {}},
                      PathCase{"http://app.playtally.invalid/index.html", {}},
                      PathCase{"https://images.igdb.com/igdb/image/upload/x.jpg", {}},
                      PathCase{"about:blank", {}}, PathCase{"", {}}));

// Ties pagePath to the bundled page files: the start page URL must map to an asset served as HTML.
TEST(PageMessages, start_page_is_served_from_the_page_files) {
    const auto path = pagePath(startPageUrl());
    ASSERT_TRUE(path);
    const auto asset = ui::findAsset(*path);
    ASSERT_TRUE(asset);
    EXPECT_EQ(asset->mimeType, "text/html");
}

struct CallCase {
    const char* message;
    std::optional<std::int64_t> id; // none: not a call
    // command and args are only checked when id is present.
    const char* command = "";
    const char* args = "";
};

class PageCallParsing : public ::testing::TestWithParam<CallCase> {};

TEST_P(PageCallParsing, reads_calls_and_refuses_the_rest) {
    const auto call = parsePageCall(GetParam().message);
    ASSERT_EQ(call.has_value(), GetParam().id.has_value()) << GetParam().message;
    if (call) {
        EXPECT_EQ(call->id, *GetParam().id);
        EXPECT_EQ(call->command, GetParam().command);
        // Args are compared as parsed JSON, so spacing and key order do not matter; a call without
        // args reads as an empty object.
        EXPECT_EQ(json::parse(call->argsJson), json::parse(GetParam().args));
    }
}

// An id must be a JSON integer that fits a signed 64-bit value: 9007199254740993 lies beyond the
// range a double holds exactly and must come through unrounded, while a string, a fraction and
// 2^64 − 1 are refused. The command must be a string, args may be any JSON value, key order does
// not matter, and anything that is not a JSON object is refused.
INSTANTIATE_TEST_SUITE_P(
    Messages, PageCallParsing,
    ::testing::Values(
        CallCase{R"({"id":3,"command":"bind_program","args":{"path":"C:\\g.exe","gameId":7}})", 3,
                 "bind_program", R"({"path":"C:\\g.exe","gameId":7})"},
        CallCase{R"({"id":1,"command":"get_status"})", 1, "get_status", "{}"},
        CallCase{R"({"command":"get_status","args":[1,"é"],"id":9007199254740993})",
                 9007199254740993, "get_status", R"([1,"é"])"},
        CallCase{R"({"id":"1","command":"get_status"})", {}},
        CallCase{R"({"id":1.5,"command":"get_status"})", {}},
        CallCase{R"({"id":18446744073709551615,"command":"get_status"})", {}},
        CallCase{R"({"id":1,"command":42})", {}}, CallCase{R"({"id":1})", {}},
        CallCase{R"([1,"get_status"])", {}}, CallCase{"get_status", {}},
        CallCase{"", {}}));

TEST(PageMessages, reply_carries_the_result_as_json) {
    // The result text is placed into the reply as JSON, not as a quoted string.
    EXPECT_EQ(json::parse(replyMessage(7, {true, R"({"paired":false})"})),
              json::parse(R"({"id":7,"result":{"paired":false}})"));
    // The literal null still fills the result field.
    EXPECT_EQ(json::parse(replyMessage(8, {true, "null"})), json::parse(R"({"id":8,"result":null})"));
}

TEST(PageMessages, error_reply_carries_the_text_as_it_stands) {
    // The quotes and the newline must survive escaping unchanged.
    const std::string text = "Couldn't reach \"Playtally\".\nTry again.";
    EXPECT_EQ(json::parse(replyMessage(2, {false, text})), (json{{"id", 2}, {"error", text}}));
}

TEST(PageMessages, unreadable_result_or_error_text_still_settles_the_call) {
    // A result that is not JSON becomes an error reply with the same id, so the page's call still
    // gets an answer.
    const json notJson = json::parse(replyMessage(4, {true, "{not json"}));
    EXPECT_EQ(notJson["id"], 4);
    EXPECT_TRUE(notJson["error"].is_string());
    EXPECT_FALSE(notJson.contains("result"));

    // An invalid UTF-8 byte in error text is replaced by U+FFFD, bytes EF BF BD, instead of
    // failing the reply.
    const json badText = json::parse(replyMessage(5, {false, "bad \xff byte"}));
    EXPECT_EQ(badText["error"], "bad \xEF\xBF\xBD byte");
}

TEST(PageMessages, event_wraps_its_payload) {
    const auto message = eventMessage("status", R"({"paired":true,"playing":[]})");
    ASSERT_TRUE(message);
    EXPECT_EQ(json::parse(*message),
              json::parse(R"({"event":"status","payload":{"paired":true,"playing":[]}})"));
    // A payload that is not valid JSON gives no message at all.
    EXPECT_EQ(eventMessage("status", "{\"cut"), std::nullopt);
}

} // namespace
} // namespace playtally::win32
