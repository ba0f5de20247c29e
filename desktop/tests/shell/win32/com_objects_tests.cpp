// The COM objects the shell gives WebView2: what the browser reads from them and how they live.

#include "platform/win32/unique_handles.h"
#include "shell/win32/com_objects.h"
#include "shell/win32/webview2_environment.h"

#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <string>

namespace playtally::win32 {
namespace {

std::wstring take(wchar_t* text) {
    const CoTaskString owned(text);
    return text ? std::wstring(text) : std::wstring();
}

TEST(EnvironmentOptions, hands_the_browser_its_arguments) {
    const auto options =
        ComPtr<ICoreWebView2EnvironmentOptions>::adopt(new EnvironmentOptions(kBrowserArguments));
    wchar_t* text = nullptr;
    ASSERT_EQ(options->get_AdditionalBrowserArguments(&text), S_OK);
    EXPECT_EQ(take(text),
              L"--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection --disable-gpu "
              L"--disable-gpu-compositing");

    ASSERT_EQ(options->get_TargetCompatibleBrowserVersion(&text), S_OK);
    EXPECT_EQ(take(text), L"105.0.1343.22");
    ASSERT_EQ(options->get_Language(&text), S_OK);
    EXPECT_EQ(take(text), L"");
    BOOL singleSignOn = TRUE;
    ASSERT_EQ(options->get_AllowSingleSignOnUsingOSPrimaryAccount(&singleSignOn), S_OK);
    EXPECT_FALSE(singleSignOn);

    EXPECT_EQ(options->put_Language(L"de-DE"), S_OK);
    ASSERT_EQ(options->get_Language(&text), S_OK);
    EXPECT_EQ(take(text), L"de-DE");
    EXPECT_EQ(options->get_Language(nullptr), E_POINTER);
}

TEST(EnvironmentOptions, answers_only_for_its_own_interface) {
    const auto options =
        ComPtr<ICoreWebView2EnvironmentOptions>::adopt(new EnvironmentOptions(L""));
    ComPtr<IUnknown> unknown;
    EXPECT_EQ(options->QueryInterface(__uuidof(IUnknown), reinterpret_cast<void**>(unknown.put())),
              S_OK);
    EXPECT_EQ(static_cast<void*>(unknown.get()), static_cast<void*>(options.get()));
    // What the runtime asks next: the later options versions, which we do not implement.
    const GUID optionsTwo = {
        0xff85c98a, 0x1ba7, 0x4a6b, {0x90, 0xc8, 0x2b, 0x75, 0x2c, 0x89, 0xe9, 0xe2}};
    void* other = static_cast<void*>(&other);
    EXPECT_EQ(options->QueryInterface(optionsTwo, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
}

TEST(Callback, runs_its_function_and_lives_as_long_as_its_references) {
    auto alive = std::make_shared<int>(0);
    HRESULT seenResult = S_OK;
    std::wstring seenId;
    auto handler = makeCallback<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
        [alive, &seenResult, &seenId](HRESULT result, LPCWSTR id) {
            seenResult = result;
            seenId = id;
            return S_OK;
        });
    EXPECT_EQ(alive.use_count(), 2);
    EXPECT_EQ(handler->Invoke(E_ABORT, L"script-1"), S_OK);
    EXPECT_EQ(seenResult, E_ABORT);
    EXPECT_EQ(seenId, L"script-1");

    handler->AddRef(); // as the browser does while it holds the handler
    EXPECT_EQ(handler->Release(), 1u);
    handler.reset();
    EXPECT_EQ(alive.use_count(), 1);
}

TEST(Callback, an_exception_becomes_a_failure_code) {
    auto handler = makeCallback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
        [](HRESULT, ICoreWebView2Environment*) -> HRESULT { throw std::runtime_error("no"); });
    EXPECT_EQ(handler->Invoke(S_OK, nullptr), E_FAIL);
}

} // namespace
} // namespace playtally::win32
