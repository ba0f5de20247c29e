#include "shell/gtk/webkit_library.h"

#include <gmodule.h>
#include <mutex>

namespace playtally::gtk {
namespace {

// The soname of WebKitGTK's 4.1 API (GTK 3, libsoup 3); the JavaScript engine and libsoup come
// with it, and their functions are found through it.
constexpr const char* kLibraryName = "libwebkit2gtk-4.1.so.0";

const WebKitLibrary* load() {
    GModule* module = g_module_open(kLibraryName, G_MODULE_BIND_LOCAL);
    if (module == nullptr) {
        return nullptr;
    }
    static WebKitLibrary library;
    bool complete = true;
#define PLAYTALLY_WEBKIT_LOAD(name)                                                                \
    complete =                                                                                     \
        complete && g_module_symbol(module, #name, reinterpret_cast<gpointer*>(&library.name));
    PLAYTALLY_WEBKIT_FUNCTIONS(PLAYTALLY_WEBKIT_LOAD)
#undef PLAYTALLY_WEBKIT_LOAD
    g_module_make_resident(module);
    return complete ? &library : nullptr;
}

} // namespace

const WebKitLibrary* webKit() {
    static std::once_flag loaded;
    static const WebKitLibrary* library = nullptr;
    std::call_once(loaded, [] { library = load(); });
    return library;
}

} // namespace playtally::gtk
