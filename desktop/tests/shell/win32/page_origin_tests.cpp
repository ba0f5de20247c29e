// Where the page lives.

#include "shell/win32/page_origin.h"
#include "ui/assets.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace playtally::win32 {
namespace {

// `url` is given to pagePath, and `path` is what it must return; none means the URL lies outside
// the page origin.
struct PathCase {
    const char* url;
    std::optional<std::string> path;
};

class PagePath : public ::testing::TestWithParam<PathCase> {};

TEST_P(PagePath, only_the_page_origin_has_a_path) {
    EXPECT_EQ(pagePath(GetParam().url), GetParam().path) << GetParam().url;
}

// Only https on the exact host, in any letter case, with no port or user info, gives a path; the
// query and fragment are dropped and a missing path reads as "/".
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

// The start page URL must map to a bundled asset, and that asset must be served as HTML.
TEST(PageMessages, start_page_is_served_from_the_page_files) {
    const auto path = pagePath(startPageUrl());
    ASSERT_TRUE(path);
    const auto asset = ui::findAsset(*path);
    ASSERT_TRUE(asset);
    EXPECT_EQ(asset->mimeType, "text/html");
}

} // namespace
} // namespace playtally::win32
