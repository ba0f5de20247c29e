#pragma once
// The application icon, compiled into the program from the images the build draws from its SVG.

#include "shell/gtk/gobject_ref.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <string_view>
#include <vector>

namespace playtally::gtk {

// The PNG bytes of the icon at size px (32, 128 or 256); empty for any other size.
std::string_view appIconPng(int size);

// Every compiled-in size, for the window's icon list.
std::vector<ObjectRef<GdkPixbuf>> appIconImages();

} // namespace playtally::gtk
