/*
 * Helpers that drive the GLib default main context from the test thread. spinUntil runs that
 * context until a predicate holds or a deadline passes. runPageScript builds on it: it starts an
 * async WebKit call, then spins until the finish callback marks a ScriptRun on its own stack as
 * done. pageText reads page output through runPageScript. The status builders make inputs for the
 * shell, and uniqueApplicationId and TempDir give each fixture its own id and runtime folder.
 */
#include "gtk_test_support.h"

#include <filesystem>
#include <unistd.h>

namespace playtally::gtk::test_support {

// done() is checked before the clock, so a predicate that already holds returns true even with a
// zero limit. The deadline is only looked at between loop iterations, so the real wait can run
// past it by one iteration.
bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        // Wake at least every 10 ms to look at the clock when nothing is pending.
        GSource* tick = g_timeout_source_new(10);
        g_source_set_callback(
            tick, [](gpointer) { return G_SOURCE_REMOVE; }, nullptr, nullptr);
        g_source_attach(tick, nullptr);
        g_main_context_iteration(nullptr, TRUE);
        g_source_destroy(tick);
        g_source_unref(tick);
    }
    return true;
}

namespace {

// The finish callback fills this in while spinUntil waits; done is the flag the spin watches.
struct ScriptRun {
    bool done = false;
    std::string result;
};

// A null JSCValue means the script threw or the call failed, and the error text is kept. A string
// value is the JSON text from JSON.stringify. Anything else, such as the undefined that stringify
// gives for an undefined result, becomes "undefined".
void scriptFinished(GObject* view, GAsyncResult* result, gpointer data) {
    auto& run = *static_cast<ScriptRun*>(data);
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view),
                                                                            result, &error);
    if (value == nullptr) {
        run.result = std::string("exception: ") + (error != nullptr ? error->message : "?");
        g_clear_error(&error);
    } else {
        char* json = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
        run.result = json != nullptr ? json : "undefined";
        g_free(json);
        g_object_unref(value);
    }
    run.done = true;
}

} // namespace

std::string runPageScript(WebKitWebView* view, const std::string& body) {
    ScriptRun run;
    // The page's own JSON.stringify keeps the members in the order the page has them.
    const std::string wrapped = "return JSON.stringify(await (async () => {\n" + body + "\n})());";
    webkit_web_view_call_async_javascript_function(
        view, wrapped.c_str(), static_cast<gssize>(wrapped.size()), nullptr, nullptr, nullptr,
        nullptr, &scriptFinished, &run);
    // On timeout the caller gets an exception-shaped text, the same shape tests already compare
    // against.
    if (!spinUntil([&] { return run.done; })) {
        return "exception: no answer from the page";
    }
    return run.result;
}

std::string pageText(WebKitWebView* view, const std::string& elementId) {
    // The id is pasted as-is into a JS string literal, so tests pass plain ids only.
    std::string result = runPageScript(view, "const e = document.getElementById(\"" + elementId +
                                                 "\"); return e ? e.textContent : \"<missing>\";");
    // A JSON string; the tests' texts hold no escapes worth decoding.
    if (result.size() >= 2 && result.front() == '"' && result.back() == '"') {
        return result.substr(1, result.size() - 2);
    }
    return result;
}

std::string idleStatusJson() {
    // gamesIndexed 3 is what the page shows as "3 installed games watched". now is fixed, so
    // durations drawn from it never depend on the clock.
    return R"({"paired":true,"apiBase":"https://playtally.example","pairing":{"state":"idle","code":null,)"
           R"("secondsLeft":0,"offline":false,"message":null},"playing":[],"today":[],"notTracked":[],)"
           R"("binds":[],"knownGames":0,"pause":"off","pausedUntil":null,"queued":0,"gamesIndexed":3,)"
           R"("startAtLogin":true,"now":1700000000000})";
}

// startedAt 1699999700000 is 300000 ms before now 1700000000000, which is 5 minutes and drawn as
// "· 5m". The title is inserted without JSON escaping.
std::string playingStatusJson(const std::string& title) {
    // Started five minutes before "now".
    return R"({"paired":true,"apiBase":"https://playtally.example","pairing":{"state":"idle","code":null,)"
           R"("secondsLeft":0,"offline":false,"message":null},"playing":[{"title":")" +
           title +
           R"(","startedAt":1699999700000}],"today":[],"notTracked":[],"binds":[],"knownGames":0,)"
           R"("pause":"off","pausedUntil":null,"queued":0,"gamesIndexed":3,"startAtLogin":true,)"
           R"("now":1700000000000})";
}

std::string uniqueApplicationId() {
    // The pid keeps parallel test processes apart, and the counter keeps fixtures in one process
    // apart. For example, the second call in pid 4242 gives app.playtally.desktoptest.p4242n2.
    static int counter = 0;
    return "app.playtally.desktoptest.p" + std::to_string(::getpid()) + "n" +
           std::to_string(++counter);
}

// mkdtemp replaces the XXXXXX in the buffer in place. On failure path_ stays empty.
TempDir::TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "playtally-shell-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) {
        path_ = pattern;
    }
}

// An empty path means nothing was made. The error_code overload keeps removal failures from
// throwing out of a destructor.
TempDir::~TempDir() {
    if (!path_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
}

} // namespace playtally::gtk::test_support
