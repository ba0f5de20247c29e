// Where the window opens and how large it is at each DPI.

#include "shell/win32/webview_window.h"

#include <gtest/gtest.h>

namespace playtally::win32 {
namespace {

struct PlacementCase {
    UINT dpi;
    RECT workArea;
};

class WindowPlacement : public ::testing::TestWithParam<PlacementCase> {};

// The client area is what the page is laid out for; the frame around it differs per DPI.
TEST_P(WindowPlacement, client_area_is_380_by_560_logical_pixels_centred) {
    const auto [dpi, work] = GetParam();
    const RECT window = windowRectFor(work, dpi);
    RECT frame{0, 0, 0, 0};
    ::AdjustWindowRectExForDpi(&frame, WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                               FALSE, 0, dpi);
    EXPECT_EQ((window.right - window.left) - (frame.right - frame.left), 380 * dpi / 96);
    EXPECT_EQ((window.bottom - window.top) - (frame.bottom - frame.top), 560 * dpi / 96);
    EXPECT_LE(std::abs((window.left - work.left) - (work.right - window.right)), 1);
    EXPECT_LE(std::abs((window.top - work.top) - (work.bottom - window.bottom)), 1);
}

INSTANTIATE_TEST_SUITE_P(Monitors, WindowPlacement,
                         ::testing::Values(PlacementCase{96, {0, 0, 1920, 1040}},
                                           PlacementCase{144, {0, 0, 2560, 1400}},
                                           PlacementCase{192, {-3840, 0, 0, 2120}},
                                           PlacementCase{120, {1920, 200, 3200, 1224}}));

TEST(WindowPlacementOnSmallScreens, title_bar_stays_on_screen) {
    const RECT work{100, 50, 700, 650}; // smaller than the window at 192 DPI
    const RECT window = windowRectFor(work, 192);
    EXPECT_EQ(window.left, work.left);
    EXPECT_EQ(window.top, work.top);
}

} // namespace
} // namespace playtally::win32
