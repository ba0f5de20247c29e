// The stand-in runtime on its own: a test double is only worth its strictness. It must refuse
// what the engine refuses, answer only through the message loop, and catch the reference-count
// and threading slips that would crash or hang a real PC.

#include "control.h"
#include "platform/win32/com_ptr.h"
#include "platform/win32/wide_text.h"
#include "shell/win32/com_objects.h"
#include "shell/win32/webview2_runtime.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <shlwapi.h>
#include <string>
#include <thread>
#include <vector>

namespace webview2_stand_in {
namespace {

using playtally::win32::ComApartment;
using playtally::win32::ComPtr;
using playtally::win32::makeCallback;

using playtally::win32::CreateEnvironmentFn;

// A host of the simplest kind: one window, the environment and the controller of the stand-in.
class StandIn : public ::testing::Test {
protected:
    void SetUp() override {
        // Loaded as the program loads a runtime, and kept loaded while the test runs.
        auto loaded = playtally::win32::loadRuntime(
            playtally::win32::runtimeLibraryPath(installedBesideTest(L"120.0.2210.91")));
        // A failed ASSERT ends SetUp and gtest then skips the test body; the error's stage is
        // printed with the failure.
        ASSERT_TRUE(loaded) << loaded.error().stage;
        runtime_ = std::move(*loaded);
        createEnvironment_ = runtime_.createEnvironment;
        control_ = Control::find();
        ASSERT_TRUE(control_);
        // The journal is cleared before the baseline is taken, and the baseline counts objects
        // still alive from earlier tests, so TearDown's check measures only what this test leaves
        // behind.
        control_.clearJournal();
        baseline_ = journal()["liveObjects"];
        // A STATIC window, never shown, is the parent the controller is created for; one test
        // destroys it early on purpose.
        window_ = ::CreateWindowExW(0, L"STATIC", L"host", WS_OVERLAPPEDWINDOW, 0, 0, 300, 300,
                                    nullptr, nullptr, nullptr, nullptr);
        ASSERT_TRUE(window_);
    }
    // Lets go in dependency order: the browser first, then the controller after Close, then the
    // environment, then the window.
    void TearDown() override {
        webview_.reset();
        if (controller_) {
            controller_->Close();
            controller_.reset();
        }
        environment_.reset();
        ::DestroyWindow(window_);
        // The condition never holds, so the loop runs the full 20 ms, giving queued completions
        // and releases their turn before the live count is read.
        turnMessageLoopUntil([] { return false; }, std::chrono::milliseconds(20));
        EXPECT_EQ(journal()["liveObjects"], baseline_) << "the test's objects were not all let go";
    }

    // Parses the whole journal text anew on each call, so every call is a fresh snapshot that sees
    // entries added meanwhile.
    nlohmann::json journal() const { return nlohmann::json::parse(control_.journalText()); }
    std::vector<std::string> faults() const {
        return journal()["faults"].get<std::vector<std::string>>();
    }
    std::vector<nlohmann::json> events(const std::string& name) const {
        std::vector<nlohmann::json> found;
        const nlohmann::json all = journal();
        for (const auto& entry : all["entries"]) {
            // value() gives "" for an entry with no event field, so such entries never match a
            // name.
            if (entry.value("event", "") == name) {
                found.push_back(entry);
            }
        }
        return found;
    }

    HRESULT requestEnvironment(bool* called = nullptr) {
        // The handler object is a temporary that ends with this statement, so a completion that
        // runs later depends on the reference the runtime took to it.
        return createEnvironment_(
            true, 0, nullptr, nullptr,
            makeCallback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
                [this, called](HRESULT result, ICoreWebView2Environment* environment) {
                    // called is raised only when the completion runs, which lets a test see
                    // whether it ran inside createEnvironment_.
                    if (called) {
                        *called = true;
                    }
                    EXPECT_EQ(result, S_OK);
                    environment_ = ComPtr<ICoreWebView2Environment>(environment);
                    return S_OK;
                })
                .get());
    }

    // The environment, the controller and its browser, ready for a test.
    void makeBrowser() {
        // An ASSERT in this void helper only returns from it, so callers wrap it in
        // ASSERT_NO_FATAL_FAILURE to stop the test too.
        ASSERT_EQ(requestEnvironment(), S_OK);
        // Completions arrive only through the message loop, so the environment is waited for
        // before a controller can be asked of it.
        ASSERT_TRUE(turnMessageLoopUntil([&] { return static_cast<bool>(environment_); }));
        ASSERT_EQ(
            environment_->CreateCoreWebView2Controller(
                window_, makeCallback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
                             [this](HRESULT result, ICoreWebView2Controller* controller) {
                                 EXPECT_EQ(result, S_OK);
                                 controller_ = ComPtr<ICoreWebView2Controller>(controller);
                                 return S_OK;
                             })
                             .get()),
            S_OK);
        ASSERT_TRUE(turnMessageLoopUntil([&] { return static_cast<bool>(controller_); }));
        ASSERT_EQ(controller_->get_CoreWebView2(webview_.put()), S_OK);
    }

    // Serves every request of the filter with `body` as text/html, made by the environment.
    void serve(const wchar_t* filter, const std::string& body) {
        // The token is not kept, so the handler stays registered until the browser is closed and
        // lets go of its handlers.
        EventRegistrationToken token{};
        ASSERT_EQ(
            webview_->add_WebResourceRequested(
                makeCallback<ICoreWebView2WebResourceRequestedEventHandler>(
                    [this, body](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
                        // Each request gets a memory stream of its own, filled from the body
                        // captured by value, so every response reads from its own start.
                        auto content = ComPtr<IStream>::adopt(
                            ::SHCreateMemStream(reinterpret_cast<const BYTE*>(body.data()),
                                                static_cast<UINT>(body.size())));
                        ComPtr<ICoreWebView2WebResourceResponse> response;
                        environment_->CreateWebResourceResponse(
                            content.get(), 200, L"OK", L"Content-Type: text/html", response.put());
                        // The handler's result is put_Response's, so a refused response is also
                        // the handler's answer.
                        return args->put_Response(response.get());
                    })
                    .get(),
                &token),
            S_OK);
        // CONTEXT_ALL admits the filter's URIs in every context, which script and image requests
        // rely on.
        ASSERT_EQ(
            webview_->AddWebResourceRequestedFilter(filter, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL),
            S_OK);
    }

    // True once any NavigationCompleted has been journaled since the last clear, whether the
    // navigation succeeded or not; tests read success separately.
    bool navigated() const { return !events("NavigationCompleted").empty(); }

    // Members are destroyed in reverse order, so the COM pointers go first, then the control, the
    // runtime and last the apartment, keeping the library loaded and COM initialized until every
    // reference is released.
    ComApartment com_;
    playtally::win32::LoadedRuntime runtime_;
    Control control_;
    CreateEnvironmentFn createEnvironment_ = nullptr;
    long baseline_ = 0;
    HWND window_ = nullptr;
    ComPtr<ICoreWebView2Environment> environment_;
    ComPtr<ICoreWebView2Controller> controller_;
    ComPtr<ICoreWebView2> webview_;
};

TEST_F(StandIn, completes_only_through_the_message_loop) {
    bool called = false;
    ASSERT_EQ(requestEnvironment(&called), S_OK);
    EXPECT_FALSE(called) << "a completion ran inside the call that asked for it";
    ASSERT_TRUE(turnMessageLoopUntil([&] { return called; }));
    // Exactly one environment was made, and the wait produced no fault.
    EXPECT_EQ(journal()["environments"], 1);
    EXPECT_TRUE(faults().empty());
}

TEST_F(StandIn, refuses_threads_without_a_single_threaded_apartment) {
    // ~0u marks a thread that never calls CoInitializeEx; any other value is the apartment the
    // thread joins before asking.
    const auto askFrom = [&](DWORD apartment) {
        HRESULT result = S_OK;
        // The thread is joined before result is read, so the captures by reference stay valid.
        std::thread([&] {
            if (apartment != ~0u) {
                ::CoInitializeEx(nullptr, apartment);
            }
            result = requestEnvironment();
            if (apartment != ~0u) {
                ::CoUninitialize();
            }
        }).join();
        return result;
    };
    EXPECT_EQ(askFrom(~0u), CO_E_NOTINITIALIZED);
    EXPECT_EQ(askFrom(COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
    // Each of the two refusals is also journaled as a fault.
    EXPECT_EQ(faults().size(), 2u);
}

TEST_F(StandIn, catches_calls_from_another_thread) {
    ASSERT_NO_FATAL_FAILURE(makeBrowser());
    HRESULT result = S_OK;
    // The controller was made on the test thread; the same call from any other thread is refused
    // and journaled under the Controller name.
    std::thread([&] { result = controller_->put_IsVisible(FALSE); }).join();
    EXPECT_EQ(result, RPC_E_WRONG_THREAD);
    ASSERT_EQ(faults().size(), 1u);
    EXPECT_EQ(faults()[0], "Controller.put_IsVisible called from another thread");
}

TEST_F(StandIn, catches_a_release_too_many_and_a_call_after_the_last) {
    ASSERT_NO_FATAL_FAILURE(makeBrowser());
    ComPtr<ICoreWebView2Settings> settings;
    ASSERT_EQ(webview_->get_Settings(settings.put()), S_OK);
    // raw keeps a bare pointer past the host's release, to call through once the object is dead.
    ICoreWebView2Settings* raw = settings.get();
    settings.reset();
    // The browser holds the settings too; one release more than the host took is a fault only
    // once the count runs out, which leaves the object dead.
    webview_.reset();
    controller_->Close();
    controller_.reset();
    // The pause lets the closed browser drop its own reference, so the extra Release below is the
    // one that takes the count past zero.
    turnMessageLoopUntil([] { return false; }, std::chrono::milliseconds(10));
    raw->Release();
    BOOL enabled = FALSE;
    // A dead object answers E_UNEXPECTED and journals a second fault, after the one for the
    // release.
    EXPECT_EQ(raw->get_IsZoomControlEnabled(&enabled), E_UNEXPECTED);
    EXPECT_EQ(faults(), (std::vector<std::string>{
                            "Settings released more often than it was referenced",
                            "Settings.get_IsZoomControlEnabled called after its last release"}));
}

TEST_F(StandIn, counts_objects_the_host_keeps) {
    ASSERT_NO_FATAL_FAILURE(makeBrowser());
    ComPtr<ICoreWebView2Settings> kept;
    ASSERT_EQ(webview_->get_Settings(kept.put()), S_OK);
    kept->AddRef(); // a reference the host forgets
    ICoreWebView2Settings* leaked = kept.get();
    kept.reset();
    webview_.reset();
    controller_->Close();
    controller_.reset();
    environment_.reset();
    turnMessageLoopUntil([] { return false; }, std::chrono::milliseconds(10));
    // With everything else gone, the one forgotten reference keeps exactly one object above the
    // baseline.
    EXPECT_EQ(journal()["liveObjects"], baseline_ + 1);
    // Releasing it brings the count back, which TearDown checks again.
    leaked->Release();
    EXPECT_EQ(journal()["liveObjects"], baseline_);
}

TEST_F(StandIn, a_closed_controller_refuses_calls_and_lets_go_of_the_handlers) {
    ASSERT_NO_FATAL_FAILURE(makeBrowser());
    auto handler = makeCallback<ICoreWebView2WebMessageReceivedEventHandler>(
        [](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs*) { return S_OK; });
    EventRegistrationToken token{};
    ASSERT_EQ(webview_->add_WebMessageReceived(handler.get(), &token), S_OK);
    // AddRef returns the new count: 3 is the handler's ComPtr, the browser's registration and this
    // AddRef, which the Release below undoes.
    EXPECT_EQ(handler->AddRef(), 3u); // ours, the browser's and this one
    handler->Release();

    ASSERT_EQ(controller_->Close(), S_OK);
    // After Close the browser's registration is gone, so 2 is the ComPtr plus this AddRef.
    EXPECT_EQ(handler->AddRef(), 2u) << "the closed browser still holds the handler";
    handler->Release();
    const HRESULT invalidState = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    EXPECT_EQ(controller_->put_IsVisible(TRUE), invalidState);
    EXPECT_EQ(webview_->Navigate(L"https://example.com/"), invalidState);
    EXPECT_EQ(webview_->PostWebMessageAsJson(L"{}"), invalidState);
    // Calls on a closed controller get an ordinary error result and are not faults.
    EXPECT_TRUE(faults().empty());
}

TEST_F(StandIn, a_controller_for_a_window_gone_meanwhile_fails) {
    ASSERT_EQ(requestEnvironment(), S_OK);
    ASSERT_TRUE(turnMessageLoopUntil([&] { return static_cast<bool>(environment_); }));
    // A null window and handler fail at once with E_POINTER, without going through the loop.
    EXPECT_EQ(environment_->CreateCoreWebView2Controller(nullptr, nullptr), E_POINTER);
    // completed starts at S_OK, so the wait below ends on any failure the completion reports.
    HRESULT completed = S_OK;
    ASSERT_EQ(environment_->CreateCoreWebView2Controller(
                  window_, makeCallback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
                               [&](HRESULT result, ICoreWebView2Controller* controller) {
                                   completed = result;
                                   EXPECT_EQ(controller, nullptr);
                                   return S_OK;
                               })
                               .get()),
              S_OK);
    ::DestroyWindow(window_);
    // The window is destroyed after the request returned but before the loop ran its completion,
    // so the completion finds it gone, reports ERROR_INVALID_WINDOW_HANDLE and hands over no
    // controller.
    ASSERT_TRUE(turnMessageLoopUntil([&] { return completed != S_OK; }));
    EXPECT_EQ(completed, HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE));
}

// The result of asking for an environment on `folder`, once the loop has answered.
HRESULT environmentResult(CreateEnvironmentFn create, const wchar_t* folder) {
    // result stays empty until the completion runs, so E_PENDING tells a loop that gave up apart
    // from a completion that reported a failure.
    std::optional<HRESULT> result;
    // made keeps the environment the completion handed over referenced until this function
    // returns, then lets it go.
    ComPtr<ICoreWebView2Environment> made;
    const HRESULT asked =
        create(true, 0, folder, nullptr,
               makeCallback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
                   [&](HRESULT completed, ICoreWebView2Environment* environment) {
                       result = completed;
                       made = ComPtr<ICoreWebView2Environment>(environment);
                       return S_OK;
                   })
                   .get());
    // A refusal inside the call itself is returned as is, with no wait on the loop.
    if (FAILED(asked)) {
        return asked;
    }
    return turnMessageLoopUntil([&] { return result.has_value(); }) ? *result : E_PENDING;
}

// A browser process exits only once its browsers are closed, and holds its user data folder
// until it is gone: a second one is refused on that folder meanwhile, not on another.
TEST_F(StandIn, an_exiting_browser_process_holds_its_folder_until_its_exit_is_reported) {
    const HRESULT invalidState = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    ASSERT_NO_FATAL_FAILURE(makeBrowser());
    // Held by shared_ptr so the handler's copy keeps the list alive as long as the handler exists.
    auto exited = std::make_shared<std::vector<COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND>>();
    // The exit event is on ICoreWebView2Environment5, asked for through query.
    const auto withExit = environment_.query<ICoreWebView2Environment5>();
    ASSERT_TRUE(withExit);
    EventRegistrationToken token{};
    ASSERT_EQ(withExit->add_BrowserProcessExited(
                  makeCallback<ICoreWebView2BrowserProcessExitedEventHandler>(
                      [exited](ICoreWebView2Environment*,
                               ICoreWebView2BrowserProcessExitedEventArgs* args) {
                          COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND kind{};
                          EXPECT_EQ(args->get_BrowserProcessExitKind(&kind), S_OK);
                          exited->push_back(kind);
                          return S_OK;
                      })
                      .get(),
                  &token),
              S_OK);
    // Exits can begin only when no browser is open; with one still open the call returns
    // ERROR_BUSY.
    EXPECT_EQ(control_.beginBrowserExits(), HRESULT_FROM_WIN32(ERROR_BUSY))
        << "a browser is still open";
    webview_.reset();
    ASSERT_EQ(controller_->Close(), S_OK);
    controller_.reset();
    ASSERT_EQ(control_.beginBrowserExits(), S_OK);

    const std::wstring other = installedBesideTest(L"other-data-folder");
    const struct {
        const wchar_t* folder;
        HRESULT result;
    } whileExiting[] = {
        {nullptr, invalidState}, // the exiting process's own folder
        {other.c_str(), S_OK},   // another folder starts a process of its own
    };
    // While the exit is under way, the default folder, passed as nullptr, is refused with
    // ERROR_INVALID_STATE and any other folder starts afresh.
    for (const auto& c : whileExiting) {
        EXPECT_EQ(environmentResult(createEnvironment_, c.folder), c.result)
            << (c.folder ? playtally::win32::narrow(c.folder) : "the default folder");
    }
    EXPECT_TRUE(exited->empty()) << "reported before the exit ended";

    // Finishing the exits makes the report due; it is awaited through the loop, and afterwards the
    // default folder is free again.
    control_.finishBrowserExits();
    ASSERT_TRUE(turnMessageLoopUntil([&] { return !exited->empty(); }));
    EXPECT_EQ(*exited, std::vector{COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_NORMAL});
    EXPECT_EQ(environmentResult(createEnvironment_, nullptr), S_OK);
    withExit->remove_BrowserProcessExited(token);
    EXPECT_TRUE(faults().empty());
}

TEST_F(StandIn, loads_only_what_a_filter_lets_the_host_serve) {
    ASSERT_NO_FATAL_FAILURE(makeBrowser());
    ASSERT_NO_FATAL_FAILURE(
        serve(L"https://app.example/*",
              R"(<script src="app.js"></script><img src="https://cdn.example/x.png">)"));
    ASSERT_EQ(webview_->Navigate(L"https://app.example/index.html"), S_OK);
    ASSERT_TRUE(turnMessageLoopUntil([&] { return navigated(); }));

    // Each in the context the engine asks for it in, and the site's icon, which it asks for
    // on every document.
    std::vector<std::pair<std::string, int>> served;
    // Every Served entry carries text/html and no content security policy, since serve answers
    // every request with the same header text and nothing more.
    for (const auto& entry : events("Served")) {
        served.emplace_back(entry["uri"], entry["context"]);
        EXPECT_EQ(entry["contentType"], "text/html");
        EXPECT_EQ(entry["contentSecurityPolicy"], nullptr);
    }
    // Order matters: the document first, then the script it names, then the icon.
    EXPECT_EQ(served,
              (std::vector<std::pair<std::string, int>>{
                  {"https://app.example/index.html", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT},
                  {"https://app.example/app.js", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SCRIPT},
                  {"https://app.example/favicon.ico", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_IMAGE}}));
    // The image on cdn.example lies outside the filter, so it is the one request journaled as
    // NotIntercepted.
    ASSERT_EQ(events("NotIntercepted").size(), 1u);
    EXPECT_EQ(events("NotIntercepted")[0]["uri"], "https://cdn.example/x.png");
    EXPECT_EQ(events("NavigationCompleted")[0]["success"], true);
}

TEST_F(StandIn, refuses_a_response_it_did_not_make_and_text_that_is_not_json) {
    ASSERT_NO_FATAL_FAILURE(makeBrowser());
    // A response object of the host's own making, where the engine's is required.
    struct ForeignResponse final : playtally::win32::ComObject<ICoreWebView2WebResourceResponse> {
        // Every member returns E_NOTIMPL; the object matters only as a response the environment
        // did not make.
        HRESULT STDMETHODCALLTYPE get_Content(IStream**) override { return E_NOTIMPL; }
        HRESULT STDMETHODCALLTYPE put_Content(IStream*) override { return E_NOTIMPL; }
        HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpResponseHeaders**) override {
            return E_NOTIMPL;
        }
        HRESULT STDMETHODCALLTYPE get_StatusCode(int*) override { return E_NOTIMPL; }
        HRESULT STDMETHODCALLTYPE put_StatusCode(int) override { return E_NOTIMPL; }
        HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR*) override { return E_NOTIMPL; }
        HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR) override { return E_NOTIMPL; }
    };
    HRESULT putResult = S_OK;
    EventRegistrationToken token{};
    ASSERT_EQ(webview_->add_WebResourceRequested(
                  makeCallback<ICoreWebView2WebResourceRequestedEventHandler>(
                      [&](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
                          const auto foreign =
                              ComPtr<ICoreWebView2WebResourceResponse>::adopt(new ForeignResponse);
                          // The refusal is E_INVALIDARG with a fault journaled; the handler still
                          // returns S_OK, so the request goes unanswered and the navigation fails.
                          putResult = args->put_Response(foreign.get());
                          return S_OK;
                      })
                      .get(),
                  &token),
              S_OK);
    // The filter "*" admits every request, so the navigation's own document meets the foreign
    // response.
    ASSERT_EQ(webview_->AddWebResourceRequestedFilter(L"*", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL),
              S_OK);
    ASSERT_EQ(webview_->Navigate(L"https://app.example/"), S_OK);
    ASSERT_TRUE(turnMessageLoopUntil([&] { return navigated(); }));
    EXPECT_EQ(putResult, E_INVALIDARG);
    EXPECT_EQ(events("Unanswered").size(), 1u);
    EXPECT_EQ(events("NavigationCompleted")[0]["success"], false);

    EXPECT_EQ(webview_->PostWebMessageAsJson(L"{not json"), E_INVALIDARG);
    // A malformed URI is refused with E_INVALIDARG but, unlike the two refusals before it,
    // journals no fault.
    EXPECT_EQ(webview_->Navigate(L"not a uri"), E_INVALIDARG);
    EXPECT_EQ(faults(), (std::vector<std::string>{
                            "a response not made by CreateWebResourceResponse",
                            "PostWebMessageAsJson given a text that is not JSON: {not json"}));
}

TEST_F(StandIn, filters_match_with_wildcards_and_by_context) {
    ASSERT_NO_FATAL_FAILURE(makeBrowser());
    // The second case shows that the slash after the host must match, so a longer host name is no
    // match; the third, that * spans slashes; the fourth, that the text after * must appear in
    // full.
    const struct {
        const wchar_t* filter;
        const wchar_t* uri;
        bool served;
    } cases[] = {
        {L"https://app.example/*", L"https://app.example/index.html", true},
        {L"https://app.example/*", L"https://app.example.evil/index.html", false},
        {L"https://app.example/*.html", L"https://app.example/a/b.html", true},
        {L"https://app.example/*.html", L"https://app.example/b.htm", false},
        {L"https://app.example/index.html", L"https://app.example/index.html", true},
    };
    for (const auto& c : cases) {
        // Every case starts over, with the journal cleared and the whole browser rebuilt, so no
        // earlier filter or handler serves this one.
        control_.clearJournal();
        webview_.reset();
        controller_->Close();
        controller_.reset();
        environment_.reset();
        ASSERT_NO_FATAL_FAILURE(makeBrowser());
        ASSERT_NO_FATAL_FAILURE(serve(c.filter, "<p>"));
        ASSERT_EQ(webview_->Navigate(c.uri), S_OK);
        ASSERT_TRUE(turnMessageLoopUntil([&] { return navigated(); }));
        const auto served = events("Served");
        // Narrows by cutting each wide character to a char, which suits these ASCII URIs.
        const std::string uri(c.uri, c.uri + wcslen(c.uri));
        // Counts the Served entries for this exact URI: 1 when the filter admits it, 0 when it
        // does not.
        EXPECT_EQ(
            std::ranges::count_if(served, [&](const auto& entry) { return entry["uri"] == uri; }),
            c.served ? 1 : 0)
            << std::string(c.filter, c.filter + wcslen(c.filter));
    }
}

// A page's process that ends takes its document with it; one that stops answering keeps it,
// hung, until the host reloads it.
TEST_F(StandIn, a_page_that_stops_answering_keeps_its_document_a_crashed_one_loses_it) {
    ASSERT_NO_FATAL_FAILURE(makeBrowser());
    ASSERT_NO_FATAL_FAILURE(serve(L"https://app.example/*", "<p>"));
    const struct {
        COREWEBVIEW2_PROCESS_FAILED_KIND kind;
        std::wstring source;
    } cases[] = {
        {COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE,
         L"https://app.example/index.html"},
        {COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED, L"about:blank"},
    };
    // The journal is not cleared between cases, so both waits compare against running totals kept
    // in failures.
    std::size_t failures = 0;
    for (const auto& c : cases) {
        ASSERT_EQ(webview_->Navigate(L"https://app.example/index.html"), S_OK);
        // Each case needs a fresh navigation; the wait is for one more NavigationCompleted than
        // the cases already run.
        ASSERT_TRUE(turnMessageLoopUntil(
            [&] { return events("NavigationCompleted").size() == failures + 1; }));
        // An unresponsive page keeps its document at its URI; an exited one resets the source to
        // about:blank.
        ASSERT_EQ(control_.failProcess(c.kind), S_OK);
        ++failures;
        ASSERT_TRUE(
            turnMessageLoopUntil([&] { return events("ProcessFailed").size() == failures; }));
        LPWSTR source = nullptr;
        ASSERT_EQ(webview_->get_Source(&source), S_OK);
        // The source is copied before CoTaskMemFree releases the text the browser allocated.
        const std::wstring document = source;
        ::CoTaskMemFree(source);
        EXPECT_EQ(document, c.source) << "after a failure of kind " << c.kind;
    }
    EXPECT_TRUE(faults().empty());
}

TEST_F(StandIn, the_page_speaks_through_web_messages) {
    ASSERT_NO_FATAL_FAILURE(makeBrowser());
    // No document yet: nothing to post from.
    EXPECT_EQ(control_.postWebMessage(L"hello", nullptr), HRESULT_FROM_WIN32(ERROR_INVALID_STATE));
    ASSERT_NO_FATAL_FAILURE(serve(L"https://app.example/*", "<p>"));
    ASSERT_EQ(webview_->Navigate(L"https://app.example/index.html"), S_OK);
    ASSERT_TRUE(turnMessageLoopUntil([&] { return navigated(); }));

    std::vector<std::wstring> received;
    EventRegistrationToken token{};
    ASSERT_EQ(webview_->add_WebMessageReceived(
                  makeCallback<ICoreWebView2WebMessageReceivedEventHandler>(
                      [&](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
                          LPWSTR source = nullptr;
                          LPWSTR text = nullptr;
                          LPWSTR json = nullptr;
                          args->get_Source(&source);
                          args->TryGetWebMessageAsString(&text);
                          args->get_WebMessageAsJson(&json);
                          // Each message adds three texts in order: the page's URI, the message as
                          // a string, and the same message as JSON.
                          received.insert(received.end(), {source, text, json});
                          ::CoTaskMemFree(source);
                          ::CoTaskMemFree(text);
                          ::CoTaskMemFree(json);
                          return S_OK;
                      })
                      .get(),
                  &token),
              S_OK);
    ASSERT_EQ(control_.postWebMessage(L"say \"hi\"", nullptr), S_OK);
    EXPECT_TRUE(received.empty()) << "delivered inside the call";
    ASSERT_TRUE(turnMessageLoopUntil([&] { return !received.empty(); }));
    // As JSON the text becomes a quoted string with its inner quotes escaped, hence the extra
    // backslashes in the third entry.
    EXPECT_EQ(received, (std::vector<std::wstring>{L"https://app.example/index.html", L"say \"hi\"",
                                                   L"\"say \\\"hi\\\"\""}));

    // A post to the page is journaled within the call, so PostedToPage is read with no loop turn
    // before it.
    ASSERT_EQ(webview_->PostWebMessageAsJson(LR"({"id":1,"result":null})"), S_OK);
    const auto posted = events("PostedToPage");
    ASSERT_EQ(posted.size(), 1u);
    // Compared as parsed JSON, so spacing in the journaled message does not matter.
    EXPECT_EQ(posted[0]["message"], nlohmann::json::parse(R"({"id":1,"result":null})"));
    EXPECT_TRUE(faults().empty());
}

} // namespace
} // namespace webview2_stand_in
