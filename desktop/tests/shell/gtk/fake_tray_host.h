#pragma once
// A StatusNotifierWatcher on the test's session bus, as a desktop panel runs one, which records
// the items that register with it and reads their properties and menus back over D-Bus.

#include <gio/gio.h>
#include <optional>
#include <string>
#include <vector>

namespace playtally::gtk::test_support {

// One entry of a menu as the item publishes it (com.canonical.dbusmenu).
struct PublishedItem {
    std::string label{}; // empty for separators
    std::string type{};  // "separator" or "standard"
    bool enabled = true;
    std::string toggle{}; // "checkmark" for check items
    int toggleState = 0;
    std::vector<PublishedItem> children{};

    bool operator==(const PublishedItem&) const = default;
};

class FakeTrayHost {
public:
    FakeTrayHost();
    ~FakeTrayHost();
    FakeTrayHost(const FakeTrayHost&) = delete;
    FakeTrayHost& operator=(const FakeTrayHost&) = delete;

    // Runs the loop until the watcher's name is owned or lost; false when it could not be taken.
    bool ready();
    // Runs the loop until an item has registered.
    void waitForItem();

    // A string property of the registered item ("Title", "IconName", "IconThemePath").
    std::optional<std::string> itemProperty(const std::string& name);
    // The item's menu as published, top level first.
    std::optional<std::vector<PublishedItem>> menu();

private:
    std::optional<GVariant*> call(const std::string& path, const char* interface,
                                  const char* method, GVariant* parameters,
                                  const GVariantType* replyType);
    static void onMethodCall(GDBusConnection*, const char* sender, const char* path,
                             const char* interface, const char* method, GVariant* parameters,
                             GDBusMethodInvocation* invocation, gpointer self);

    GDBusConnection* bus_ = nullptr;
    guint ownerId_ = 0;
    guint objectId_ = 0;
    bool owned_ = false;
    bool lost_ = false;
    std::string itemService_;
    std::string itemPath_;
};

} // namespace playtally::gtk::test_support
