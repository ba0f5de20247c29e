#include "ui/assets.h"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>

namespace playtally::ui {
namespace {

std::string sourceFile(const std::string& name) {
    std::ifstream in(std::string(PLAYTALLY_UI_SOURCE_DIR) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct ServedCase {
    std::string_view requested;
    std::string_view file;
    std::string_view mimeType;
};

class PageFileIsServed : public testing::TestWithParam<ServedCase> {};

TEST_P(PageFileIsServed, with_its_type_and_exact_bytes) {
    const auto& c = GetParam();
    const auto asset = findAsset(c.requested);
    ASSERT_TRUE(asset.has_value());
    EXPECT_EQ(asset->path, c.file);
    EXPECT_EQ(asset->mimeType, c.mimeType);
    EXPECT_EQ(asset->contentType, std::string(c.mimeType) + "; charset=utf-8");
    const auto expected = sourceFile(std::string(c.file));
    ASSERT_FALSE(expected.empty());
    // Byte for byte: the page holds non-ASCII text ("···-···", "→", "…") that must survive.
    EXPECT_EQ(asset->bytes, expected);
}

INSTANTIATE_TEST_SUITE_P(Assets, PageFileIsServed,
                         testing::Values(ServedCase{"index.html", "index.html", "text/html"},
                                         ServedCase{"/index.html", "index.html", "text/html"},
                                         ServedCase{"", "index.html", "text/html"},
                                         ServedCase{"/", "index.html", "text/html"},
                                         ServedCase{"/style.css", "style.css", "text/css"},
                                         ServedCase{"app.js", "app.js", "text/javascript"}));

TEST(Assets, only_the_page_files_are_served) {
    for (const auto* path :
         {"/bridge.js", "bridge.js", "/APP.JS", "/app.js?v=1", "//app.js", "/../app.js",
          "/index.html/", "/tests/assets_test.cpp", "/CMakeLists.txt", "/favicon.ico"}) {
        EXPECT_FALSE(findAsset(path).has_value()) << path;
    }
}

TEST(Assets, policy_allows_images_only_from_the_cover_origin) {
    EXPECT_EQ(imageOrigin(), PLAYTALLY_UI_IMAGE_ORIGIN);
    EXPECT_EQ(contentSecurityPolicy(),
              std::string("default-src 'self'; style-src 'self' 'unsafe-inline'; "
                          "script-src 'self'; img-src 'self' ") +
                  PLAYTALLY_UI_IMAGE_ORIGIN);
}

TEST(Assets, bridge_script_is_embedded_for_injection) {
    EXPECT_EQ(bridgeScript(), sourceFile("bridge.js"));
}

} // namespace
} // namespace playtally::ui
