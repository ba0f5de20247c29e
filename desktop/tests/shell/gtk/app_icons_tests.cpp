/*
 * Checks that the compiled-in application icons decode as square 32, 128 and 256 pixel images with
 * an alpha channel, and that no other size is available.
 */
#include "shell/gtk/app_icons.h"

#include <gtest/gtest.h>

namespace playtally::gtk {
namespace {

TEST(AppIcons, compiled_in_images_decode_at_their_sizes) {
    const std::vector<ObjectRef<GdkPixbuf>> images = appIconImages();
    ASSERT_EQ(images.size(), 3u);
    const int sizes[] = {32, 128, 256};
    for (std::size_t i = 0; i < images.size(); ++i) {
        EXPECT_EQ(gdk_pixbuf_get_width(images[i].get()), sizes[i]);
        EXPECT_EQ(gdk_pixbuf_get_height(images[i].get()), sizes[i]);
        EXPECT_TRUE(gdk_pixbuf_get_has_alpha(images[i].get()))
            << "rounded corners stay transparent";
    }
}

TEST(AppIcons, only_the_compiled_in_sizes_exist) {
    EXPECT_TRUE(appIconPng(48).empty());
    // A PNG file starts with one non-ASCII byte followed by the letters PNG.
    EXPECT_EQ(appIconPng(256).substr(1, 3), "PNG");
}

} // namespace
} // namespace playtally::gtk
