#include "app/status_snapshot.h"

#include <gtest/gtest.h>

namespace playtally {
namespace {

TEST(StatusJson, unpaired_idle_writes_every_member_in_order_with_nulls) {
    StatusSnapshot status;
    status.apiBase = "https://api.example";
    status.now = 1700000000000;
    EXPECT_EQ(
        toJson(status),
        R"({"paired":false,"apiBase":"https://api.example","pairing":{"state":"idle","code":null,)"
        R"("secondsLeft":0,"offline":false,"message":null},"playing":[],"today":[],"notTracked":[],)"
        R"("binds":[],"knownGames":0,"pause":"off","pausedUntil":null,"queued":0,"gamesIndexed":0,)"
        R"("startAtLogin":false,"dontCountAway":false,"awayUnavailable":null,"now":1700000000000})");
}

TEST(StatusJson, lists_and_optional_values_are_written_as_objects_in_member_order) {
    StatusSnapshot status;
    status.paired = true;
    status.pairing = {"failed", std::nullopt, 0, false, "Something went wrong. Get a new code."};
    status.playing = {{"Hades", 1000}};
    status.today = {{"Celeste", 95, "logged"}};
    status.notTracked = {"Émile"};
    status.binds = {{"C:\\Games\\x.exe", "x.exe", "X", std::nullopt},
                    {"D:/y.exe", "y.exe", "Y", "https://images.igdb.com/y.jpg"}};
    status.knownGames = 5000;
    status.pause = "until";
    status.pausedUntil = -5;
    status.queued = 3;
    status.gamesIndexed = 42;
    status.startAtLogin = true;
    status.awayUnavailable = "No X display to see keyboard and mouse input on.";
    status.now = 7;
    EXPECT_EQ(
        toJson(status),
        R"({"paired":true,"apiBase":"","pairing":{"state":"failed","code":null,"secondsLeft":0,)"
        R"("offline":false,"message":"Something went wrong. Get a new code."},)"
        R"("playing":[{"title":"Hades","startedAt":1000}],)"
        R"("today":[{"title":"Celeste","minutes":95,"status":"logged"}],"notTracked":["Émile"],)"
        R"("binds":[{"path":"C:\\Games\\x.exe","program":"x.exe","title":"X","coverUrl":null},)"
        R"({"path":"D:/y.exe","program":"y.exe","title":"Y","coverUrl":"https://images.igdb.com/y.jpg"}],)"
        R"("knownGames":5000,"pause":"until","pausedUntil":-5,"queued":3,"gamesIndexed":42,)"
        R"("startAtLogin":true,"dontCountAway":false,)"
        R"("awayUnavailable":"No X display to see keyboard and mouse input on.","now":7})");
}

TEST(StatusJson, invalid_utf8_in_a_title_is_replaced_not_thrown) {
    StatusSnapshot status;
    status.notTracked = {"bad\xff"};
    EXPECT_NE(toJson(status).find("\"notTracked\":[\"bad\xEF\xBF\xBD\"]"), std::string::npos);
}

TEST(ProgramName, takes_the_text_after_the_last_separator) {
    const struct {
        const char* path;
        const char* program;
    } cases[] = {
        {"C:\\Games\\Foo\\foo.exe", "foo.exe"},
        {"D:/x/y.exe", "y.exe"},
        {"C:\\a/b\\c.exe", "c.exe"},
        {"plain.exe", "plain.exe"},
        {"C:\\Games\\", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(programName(c.path), c.program) << c.path;
}

} // namespace
} // namespace playtally
