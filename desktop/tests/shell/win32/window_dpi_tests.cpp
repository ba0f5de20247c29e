// The window and the tray icon at the system's DPI, against the stand-in WebView2 runtime. Run in
// the usual prefix at 96 DPI, and by run_at_dpi.sh in a prefix of their own at 144 and 192 (Wine's
// LogPixels), with PLAYTALLY_EXPECTED_DPI naming the DPI the run is for.

#include "platform/win32/integer_pointer.h"
#include "shell/win32/tray_icon.h"
#include "stand_in_window.h"

#include <cstdlib>
#include <string>

namespace playtally::win32 {
namespace {

using namespace std::chrono_literals;
using test_support::StandInWindow;

// The program's manifest declares Per-Monitor v2 awareness; this process takes it before any
// window exists, as the program does.
const bool kPerMonitorAware = [] {
    ::SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    return ::GetAwarenessFromDpiAwarenessContext(::GetThreadDpiAwarenessContext()) ==
           DPI_AWARENESS_PER_MONITOR_AWARE;
}();

UINT expectedDpi() {
    const char* asked = std::getenv("PLAYTALLY_EXPECTED_DPI");
    return asked ? static_cast<UINT>(std::stoi(asked)) : 96;
}

// The DPI of the run, checked against the one asked for, so that a prefix that ignored its
// LogPixels fails instead of passing at 96.
UINT systemDpi() {
    const UINT dpi = ::GetDpiForSystem();
    EXPECT_TRUE(kPerMonitorAware);
    EXPECT_EQ(dpi, expectedDpi()) << "the prefix did not take the DPI asked for";
    return dpi;
}

int scaled(int logical, UINT dpi) {
    return ::MulDiv(logical, static_cast<int>(dpi), 96);
}

int iconWidth(HICON icon) {
    ICONINFO info{};
    if (!icon || !::GetIconInfo(icon, &info)) {
        return 0;
    }
    BITMAP bitmap{};
    ::GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof(bitmap), &bitmap);
    ::DeleteObject(info.hbmColor);
    ::DeleteObject(info.hbmMask);
    return bitmap.bmWidth;
}

nlohmann::json clientOf(HWND window) {
    RECT client{};
    ::GetClientRect(window, &client);
    return {client.left, client.top, client.right, client.bottom};
}

class WindowAtSystemDpi : public StandInWindow {
protected:
    void SetUp() override {
        dpi_ = systemDpi();
        window_ = open();
        ASSERT_TRUE(window_);
        ASSERT_TRUE(pumpUntil([&] { return loaded(); })) << journal().dump(1);
        host_ = ::FindWindowW(L"Playtally.Window", nullptr);
        ASSERT_TRUE(host_);
    }
    void TearDown() override {
        window_.reset();
        pumpFor(50ms);
        EXPECT_EQ(faults(), std::vector<std::string>());
    }

    nlohmann::json lastBounds() const {
        const auto bounds = entries("Controller.put_Bounds");
        return bounds.empty() ? nlohmann::json() : bounds.back()["with"];
    }

    UINT dpi_ = 96;
    HWND host_ = nullptr;
    std::unique_ptr<WebViewWindow> window_;
};

TEST_F(WindowAtSystemDpi, client_area_and_browser_are_380_by_560_logical_pixels) {
    const nlohmann::json expected = {0, 0, scaled(380, dpi_), scaled(560, dpi_)};
    EXPECT_EQ(clientOf(host_), expected);
    EXPECT_EQ(lastBounds(), expected);
    const auto small = pointerFromInteger<HICON>(::SendMessageW(host_, WM_GETICON, ICON_SMALL, 0));
    EXPECT_EQ(iconWidth(small), ::GetSystemMetricsForDpi(SM_CXSMICON, dpi_));
}

// Windows asks for the size at the new DPI, then suggests a rectangle of that size where the
// window is to go; the window moves there and the browser follows.
TEST_F(WindowAtSystemDpi, a_dpi_change_moves_the_window_and_the_browser_follows) {
    for (const UINT other : {96u, 144u, 192u}) {
        SIZE size{};
        EXPECT_TRUE(
            ::SendMessageW(host_, WM_GETDPISCALEDSIZE, other, reinterpret_cast<LPARAM>(&size)));
        const SIZE expected = windowSizeFor(other);
        EXPECT_EQ(std::make_pair(size.cx, size.cy), std::make_pair(expected.cx, expected.cy))
            << other;
    }
    // Squeezed first, so that the change has a size to put right.
    ::SetWindowPos(host_, nullptr, 0, 0, 200, 200, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
    control().clearJournal();
    const RECT suggested = windowRectFor({150, 90, 150 + 4000, 90 + 3000}, dpi_);
    ::SendMessageW(host_, WM_DPICHANGED, MAKEWPARAM(dpi_, dpi_),
                   reinterpret_cast<LPARAM>(&suggested));
    RECT placed{};
    ::GetWindowRect(host_, &placed);
    EXPECT_TRUE(::EqualRect(&placed, &suggested));
    const nlohmann::json client = {0, 0, scaled(380, dpi_), scaled(560, dpi_)};
    EXPECT_EQ(clientOf(host_), client);
    EXPECT_TRUE(pumpUntil([&] { return lastBounds() == client; })) << lastBounds();
}

TEST(TrayAtSystemDpi, icon_is_drawn_at_the_small_icon_size_of_the_dpi) {
    const UINT dpi = systemDpi();
    HWND owner = ::CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr,
                                   ::GetModuleHandleW(nullptr), nullptr);
    ASSERT_TRUE(owner);
    {
        TrayIcon tray(owner, WM_APP);
        tray.add(L"Playtally"); // the image is made even where no notification area takes it
        EXPECT_EQ(iconWidth(tray.image()), ::GetSystemMetricsForDpi(SM_CXSMICON, dpi));
        EXPECT_EQ(iconWidth(tray.image()), ::GetSystemMetrics(SM_CXSMICON));
    }
    ::DestroyWindow(owner);
}

} // namespace
} // namespace playtally::win32
