// The window's commands: argument checks, the rules of bind_program, and what each one changes.

#include "app_harness.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>

namespace playtally::test_support {
namespace {

using Json = nlohmann::json;

// Each test gets a fresh harness that holds a device token and has already started the app, so
// every command runs against a paired app on fakes whose threads are kept, not run.
class Commands : public ::testing::Test {
protected:
    void SetUp() override {
        h.pair();
        // ASSERT in SetUp ends the test at once if setupApp fails, so no test body runs against an
        // app that never started.
        ASSERT_TRUE(h.start());
    }

    // Expects the command to fail and hands back its error text; should it succeed, the EXPECT
    // records a failure and the empty string returned makes the caller's comparison fail as well.
    std::string refusal(std::string_view name, std::string_view args) {
        std::string error;
        EXPECT_FALSE(h.handleCommandSync(name, args, nullptr, &error)) << name << " " << args;
        return error;
    }

    AppHarness h;
};

TEST_F(Commands, missing_or_mistyped_arguments_are_refused_and_change_nothing) {
    // Each case is a command, its raw argument text, and the exact refusal it must get: a missing
    // or mistyped argument, arguments that are not a JSON object or not JSON at all, and an
    // unknown command name.
    const struct {
        const char* name;
        const char* args;
        const char* error;
    } cases[] = {
        {"search_games", "{}", "Missing argument \"query\"."},
        {"search_games", R"({"query":5})", "Argument \"query\" must be a string."},
        {"bind_program", R"({"igdbId":1,"title":"T","coverUrl":null})",
         "Missing argument \"path\"."},
        {"bind_program", R"({"path":"C:\\a\\b.exe","igdbId":-1,"title":"T","coverUrl":null})",
         "Argument \"igdbId\" must be a whole number of at least 0."},
        {"bind_program", R"({"path":"C:\\a\\b.exe","igdbId":1.5,"title":"T","coverUrl":null})",
         "Argument \"igdbId\" must be a whole number of at least 0."},
        {"bind_program", R"({"path":"C:\\a\\b.exe","igdbId":1,"title":"T"})",
         "Missing argument \"coverUrl\"."},
        {"bind_program", R"({"path":"C:\\a\\b.exe","igdbId":1,"title":"T","coverUrl":7})",
         "Argument \"coverUrl\" must be a string or null."},
        {"unbind_program", R"({"path":null})", "Argument \"path\" must be a string."},
        {"set_start_at_login", R"({"enabled":"yes"})",
         "Argument \"enabled\" must be true or false."},
        {"set_start_at_login", "[]", "The arguments must be a JSON object."},
        {"get_status", "not json", "The arguments must be a JSON object."},
        {"open_the_pod_bay_doors", "{}", "Unknown command \"open_the_pod_bay_doors\"."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(refusal(c.name, c.args), c.error) << c.name << " " << c.args;
    // None of the refused calls may have left a bind or switched start at login on, the two things
    // these commands would otherwise change.
    EXPECT_TRUE(h.published().binds.empty());
    EXPECT_FALSE(h.startAtLogin);
}

TEST_F(Commands, bind_program_refuses_what_is_not_a_program_and_a_game) {
    // Five megabytes of path would otherwise be written to the state file on every save.
    const std::string hugePath = "C:\\\\" + std::string(std::size_t{5} * 1024 * 1024, 'a') + ".exe";
    // The argument types are all right here; each case breaks one of bind_program's own rules
    // (game id 0, a blank title, a path with no directory, an extension other than .exe, no
    // extension, an oversized path) and all share one message.
    const std::string cases[] = {
        R"({"path":"C:\\Games\\x.exe","igdbId":0,"title":"X","coverUrl":null})",
        R"({"path":"C:\\Games\\x.exe","igdbId":1,"title":"  ","coverUrl":null})",
        R"({"path":"x.exe","igdbId":1,"title":"X","coverUrl":null})",
        R"({"path":"C:\\Games\\x.bat","igdbId":1,"title":"X","coverUrl":null})",
        R"({"path":"C:\\Games\\exe","igdbId":1,"title":"X","coverUrl":null})",
        R"({"path":")" + hugePath + R"(","igdbId":1,"title":"X","coverUrl":null})",
    };
    // Only the first 80 characters go into a failure message, so the five-megabyte case stays
    // readable.
    for (const std::string& args : cases)
        EXPECT_EQ(refusal("bind_program", args), "Pick a program and a game.")
            << args.substr(0, 80);
    EXPECT_TRUE(h.published().binds.empty());
    // Waiting zero milliseconds on the wake reads false, so no refused bind signalled the app's
    // wake.
    EXPECT_FALSE(h.shared().wake.waitFor(std::chrono::milliseconds(0)));
}

TEST_F(Commands, bind_program_trims_cuts_the_title_and_keeps_only_covers_from_the_image_host) {
    const std::string longTitle(250, 'T');
    // The path and title carry spaces to trim, the title is 250 characters, the id is the largest
    // 64-bit value, and the cover sits on the image host.
    ASSERT_TRUE(h.handleCommandSync(
        "bind_program",
        R"({"path":"  C:\\Games\\X\\x.EXE  ","igdbId":18446744073709551615,"title":" )" +
            longTitle + R"( ","coverUrl":"https://images.igdb.com/t_cover/x.jpg"})"));
    // This cover's host only begins with the image host's name, so it is a different host.
    ASSERT_TRUE(h.handleCommandSync(
        "bind_program",
        R"({"path":"D:\\y.exe","igdbId":2,"title":"Y","coverUrl":"https://images.igdb.com.evil.example/y.jpg"})"));
    ASSERT_TRUE(h.handleCommandSync(
        "bind_program",
        R"({"path":"D:\\z.exe","igdbId":3,"title":"Z","coverUrl":"https://images.igdb.com"})"));

    // savedState decodes the state file from storage, so these checks see what was written, not
    // only what is held in memory.
    const auto& binds = h.savedState().binds;
    ASSERT_EQ(binds.size(), 3u);
    EXPECT_EQ(binds[0].path, "C:\\Games\\X\\x.EXE");
    EXPECT_EQ(binds[0].gameId, 18446744073709551615u);
    // The 250 'T's, trimmed of their spaces, are cut to 200.
    EXPECT_EQ(binds[0].title, std::string(200, 'T'));
    EXPECT_EQ(binds[0].coverUrl, "https://images.igdb.com/t_cover/x.jpg");
    EXPECT_FALSE(binds[1].coverUrl) << "another host";
    EXPECT_FALSE(binds[2].coverUrl) << "the origin alone is no cover";
    const auto status = h.status();
    // The status names the program by the last part of its path, in the case it was given.
    EXPECT_EQ(status["binds"][0]["program"], "x.EXE");
    EXPECT_EQ(status["binds"][1]["coverUrl"], nullptr);
}

TEST_F(Commands, binding_the_same_program_again_replaces_it_and_moves_it_last) {
    ASSERT_TRUE(h.handleCommandSync(
        "bind_program", R"({"path":"C:\\Games\\a.exe","igdbId":1,"title":"A","coverUrl":null})"));
    ASSERT_TRUE(h.handleCommandSync(
        "bind_program", R"({"path":"C:\\Games\\b.exe","igdbId":2,"title":"B","coverUrl":null})"));
    // Case and slash direction differ from the first bind's path, yet it names the same program:
    // it replaces that bind instead of adding a third, is placed after B, and keeps the new
    // spelling.
    ASSERT_TRUE(h.handleCommandSync(
        "bind_program", R"({"path":"c:/games\\A.EXE","igdbId":3,"title":"A2","coverUrl":null})"));
    const auto binds = h.status()["binds"];
    ASSERT_EQ(binds.size(), 2u);
    EXPECT_EQ(binds[0]["title"], "B");
    EXPECT_EQ(binds[1]["title"], "A2");
    EXPECT_EQ(binds[1]["path"], "c:/games\\A.EXE");
}

TEST_F(Commands, unbind_program_matches_any_spelling_and_always_saves) {
    ASSERT_TRUE(h.handleCommandSync(
        "bind_program", R"({"path":"C:\\Games\\a.exe","igdbId":1,"title":"A","coverUrl":null})"));
    // Writes are counted before an unbind that matches nothing; exactly one more write shows it
    // saves anyway.
    const auto writes = h.storage.writes.size();
    ASSERT_TRUE(h.handleCommandSync("unbind_program", R"({"path":"C:\\Nothing\\here.exe"})"));
    EXPECT_EQ(h.storage.writes.size(), writes + 1);
    EXPECT_EQ(h.savedState().binds.size(), 1u);

    // Leading and trailing spaces, forward slashes, other case and a trailing slash still match
    // C:\Games\a.exe.
    ASSERT_TRUE(h.handleCommandSync("unbind_program", R"({"path":" c:/GAMES/A.exe/ "})"));
    EXPECT_TRUE(h.savedState().binds.empty());
    EXPECT_TRUE(h.status()["binds"].empty());
}

TEST_F(Commands, set_start_at_login_answers_null_and_shows_the_state_read_back) {
    Json result;
    ASSERT_TRUE(h.handleCommandSync("set_start_at_login", R"({"enabled":true})", &result));
    EXPECT_TRUE(result.is_null());
    // The status reads the setting back from isStartAtLoginEnabled, and the last event sent to the
    // shell carries it, so the window is told of the change.
    EXPECT_TRUE(h.status()["startAtLogin"]);
    EXPECT_EQ(Json::parse(h.shell.events.back().payload)["startAtLogin"], true);
}

TEST_F(Commands, search_games_answers_hits_and_short_queries_ask_nothing) {
    Json hits;
    // " h " trims to one character: too short, so it is answered with an empty list.
    ASSERT_TRUE(h.handleCommandSync("search_games", R"({"query":" h "})", &hits));
    EXPECT_EQ(hits, Json::array());
    EXPECT_TRUE(h.searchService->requestsTo("/games/search?limit=12&q=Halo%203").empty());

    // The trimmed query is sent percent-encoded with a limit of 12; the fake answers Hades
    // whatever is asked, and the reply adds a null coverUrl.
    ASSERT_TRUE(h.handleCommandSync("search_games", R"({"query":" Halo 3 "})", &hits));
    EXPECT_EQ(h.lastReplyBody, R"([{"igdbId":1113,"title":"Hades","year":2020,"coverUrl":null}])");
    const auto searches = h.searchService->requestsTo("/games/search?limit=12&q=Halo%203");
    ASSERT_EQ(searches.size(), 1u);
    EXPECT_FALSE(searches[0].authorization) << "a search carries no token";
}

TEST_F(Commands, search_games_failures_read_as_the_two_sentences) {
    std::string error;
    // forcedStatus is keyed by the whole path and query; a 503 reads as the connection sentence, a
    // 404 as the search sentence.
    h.searchService->forcedStatus["/games/search?limit=12&q=Hades"] = 503;
    EXPECT_FALSE(h.handleCommandSync("search_games", R"({"query":"Hades"})", nullptr, &error));
    EXPECT_EQ(error, "Couldn't reach Playtally. Check your connection and try again.");
    h.searchService->forcedStatus["/games/search?limit=12&q=Hades"] = 404;
    EXPECT_FALSE(h.handleCommandSync("search_games", R"({"query":"Hades"})", nullptr, &error));
    EXPECT_EQ(error, "That search didn't work. Try another name.");
}

TEST_F(Commands, list_programs_offers_windowed_programs_that_are_not_games) {
    // Paths of this platform's own form: "Add Game" offers nothing else.
#ifdef _WIN32
    const std::string gameDir = "C:\\Games\\Hades", game = gameDir + "\\Hades.exe";
    const std::string editor = "C:\\Tools\\notepad++.exe";
    const std::string expected = R"([{"path":"C:\\Tools\\notepad++.exe","name":"notepad++"}])";
#else
    const std::string gameDir = "/games/Hades", game = gameDir + "/Hades";
    const std::string editor = "/opt/tools/notepad++";
    const std::string expected = R"([{"path":"/opt/tools/notepad++","name":"notepad++"}])";
#endif
    h.games = {InstalledGame{{Store::steam, "1145360"}, "Hades", gameDir}};
    // The first tick reads h.games and builds the index of game directories that list_programs
    // checks against.
    h.tickAt(kStart); // builds the index
    h.processes.processes = std::vector<FakeProcess>{
        {10, "Hades", game, std::nullopt, true},
        {11, "notepad++", editor, std::nullopt, true},
        {12, "helper", editor + "-helper", std::nullopt, false},
    };
    // Of the three processes only pid 11 is offered: pid 10 runs from the game's directory and pid
    // 12 is the one given false.
    Json list;
    ASSERT_TRUE(h.handleCommandSync("list_programs", "{}", &list));
    EXPECT_EQ(h.lastReplyBody, expected);
}

TEST_F(Commands, new_code_starts_a_new_pairing_run_even_when_paired) {
    // Already paired in SetUp, yet a new pairing run starts; its thread is kept unrun, so the
    // state stays "starting" and the newest kept thread is named "pairing".
    ASSERT_TRUE(h.handleCommandSync("new_code", "{}"));
    EXPECT_EQ(h.status()["pairing"]["state"], "starting");
    EXPECT_EQ(h.threads.back().first, "pairing");
}

// The command names the page may call, as the bridge's description lists them: the quoted
// names of its `invoke(command, args)` bullet.
std::vector<std::string> documentedCommandNames() {
    // The description's path comes from the PLAYTALLY_BRIDGE_DESCRIPTION macro; an unreadable file
    // yields no names, which the test below refuses.
    std::ifstream in(PLAYTALLY_BRIDGE_DESCRIPTION);
    std::string line;
    std::string bullet;
    while (std::getline(in, line) && !line.starts_with("- `invoke(command, args)`")) {
    }
    // The bullet goes on over the following lines until a blank line or the next bullet, joined
    // with spaces.
    for (bullet = line; std::getline(in, line) && !line.empty() && !line.starts_with("- ");)
        bullet += " " + line;
    std::vector<std::string> names;
    // Only double-quoted words of lowercase letters and underscores count as command names.
    const std::regex quotedName("\"([a-z_]+)\"");
    for (auto it = std::sregex_iterator(bullet.begin(), bullet.end(), quotedName);
         it != std::sregex_iterator(); ++it)
        names.push_back((*it)[1].str());
    std::ranges::sort(names);
    return names;
}

TEST(CommandTable, answers_exactly_the_commands_the_bridge_description_lists) {
    const auto documented = documentedCommandNames();
    ASSERT_FALSE(documented.empty()) << "no command names in " << PLAYTALLY_BRIDGE_DESCRIPTION;
    std::vector<std::string> handled;
    for (const auto name : commandNames())
        handled.emplace_back(name);
    std::ranges::sort(handled);
    // Both lists are sorted, so equality means the table and the description name the same
    // commands, neither having one the other lacks.
    EXPECT_EQ(handled, documented);
}

} // namespace
} // namespace playtally::test_support
