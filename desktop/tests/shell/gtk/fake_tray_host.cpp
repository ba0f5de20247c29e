/*
 * Plays the panel side of the tray protocol on the shared session bus, entirely on the caller's
 * thread and its default main context. The constructor exports a StatusNotifierWatcher and starts
 * owning its name. ready() and waitForItem() spin that context until the name's fate or a
 * registration arrives, and onMethodCall keeps the registering item's unique name and path.
 * itemProperty() and menu() then query that item through call(), and readLayout() turns the menu
 * layout into PublishedItem trees.
 */
#include "fake_tray_host.h"

#include "gtk_test_support.h"

namespace playtally::gtk::test_support {
namespace {

constexpr const char* kWatcherXml = R"(
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
  </interface>
</node>)";

// Recurses into each child. A missing label leaves it empty, a missing type reads as standard, a
// missing enabled keeps true and a missing toggle-state keeps 0. The @ formats hand back new
// references, which are released at the end, after the borrowed &s strings have been copied.
PublishedItem readLayout(GVariant* layout) {
    // (ia{sv}av)
    PublishedItem item;
    gint32 id = 0;
    GVariant* properties = nullptr;
    GVariant* children = nullptr;
    g_variant_get(layout, "(i@a{sv}@av)", &id, &properties, &children);
    const char* text = nullptr;
    if (g_variant_lookup(properties, "label", "&s", &text)) {
        item.label = text;
    }
    item.type = g_variant_lookup(properties, "type", "&s", &text) ? text : "standard";
    gboolean enabled = TRUE;
    if (g_variant_lookup(properties, "enabled", "b", &enabled)) {
        item.enabled = enabled;
    }
    if (g_variant_lookup(properties, "toggle-type", "&s", &text)) {
        item.toggle = text;
    }
    g_variant_lookup(properties, "toggle-state", "i", &item.toggleState);
    GVariantIter iter;
    g_variant_iter_init(&iter, children);
    // Each child is a variant wrapping its own (ia{sv}av) layout, so it is unwrapped before the
    // recursion; g_variant_iter_next_value returns null after the last child.
    while (GVariant* child = g_variant_iter_next_value(&iter)) {
        GVariant* inner = g_variant_get_variant(child);
        item.children.push_back(readLayout(inner));
        g_variant_unref(inner);
        g_variant_unref(child);
    }
    g_variant_unref(properties);
    g_variant_unref(children);
    return item;
}

} // namespace

FakeTrayHost::FakeTrayHost() {
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    // Without a bus, setting lost_ here makes ready() return false at once instead of spinning.
    if (bus_ == nullptr) {
        lost_ = true;
        return;
    }
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
    static const GDBusInterfaceVTable vtable = {&FakeTrayHost::onMethodCall, nullptr, nullptr, {}};
    // The object is exported before the name is requested, so an item that sees the name appear
    // can call the watcher straight away.
    objectId_ = g_dbus_connection_register_object(
        bus_, "/StatusNotifierWatcher", node->interfaces[0], &vtable, this, nullptr, nullptr);
    g_dbus_node_info_unref(node);
    ownerId_ = g_bus_own_name_on_connection(
        bus_, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const char*, gpointer self) {
            static_cast<FakeTrayHost*>(self)->owned_ = true;
        },
        [](GDBusConnection*, const char*, gpointer self) {
            static_cast<FakeTrayHost*>(self)->lost_ = true;
        },
        this, nullptr);
}

FakeTrayHost::~FakeTrayHost() {
    // Each id is still zero when its step never ran, as when the bus was missing.
    if (ownerId_ != 0) {
        g_bus_unown_name(ownerId_);
    }
    if (objectId_ != 0) {
        g_dbus_connection_unregister_object(bus_, objectId_);
    }
    if (bus_ != nullptr) {
        // Let the bus see the name go before the next test looks for a host.
        g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
        g_object_unref(bus_);
    }
}

// Both waits block on the bus's own messages, with no clock: on a loaded machine the item may
// take long to register, and the test's own time limit is what bounds a wait that never ends.
bool FakeTrayHost::ready() {
    // Blocking iterations of the default context, where the name callbacks dispatch, so owned_ or
    // lost_ can only change inside them.
    while (!owned_ && !lost_) {
        g_main_context_iteration(nullptr, TRUE);
    }
    return owned_;
}

void FakeTrayHost::waitForItem() {
    while (itemPath_.empty()) {
        g_main_context_iteration(nullptr, TRUE);
    }
}

void FakeTrayHost::onMethodCall(GDBusConnection*, const char* sender, const char*, const char*,
                                const char* method, GVariant* parameters,
                                GDBusMethodInvocation* invocation, gpointer self) {
    auto& host = *static_cast<FakeTrayHost*>(self);
    if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
        const char* path = nullptr;
        g_variant_get(parameters, "(&s)", &path);
        // A later registration replaces the earlier one. The sender's unique name, not a
        // well-known name, is what call() addresses, and every method gets an empty reply.
        host.itemService_ = sender;
        host.itemPath_ = path;
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

std::optional<GVariant*> FakeTrayHost::call(const std::string& path, const char* interface,
                                            const char* method, GVariant* parameters,
                                            const GVariantType* replyType) {
    // The item lives in this very process, so the call must be answered while the loop spins.
    struct Pending {
        bool done = false;
        GVariant* reply = nullptr;
    } pending;
    // The call is asynchronous with a 5000 ms timeout because the item lives in this process. The
    // callback stores the reply, which is null on error, and marks the call done; on success the
    // caller owns the returned reply.
    g_dbus_connection_call(
        bus_, itemService_.c_str(), path.c_str(), interface, method, parameters, replyType,
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto& p = *static_cast<Pending*>(data);
            p.reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
            p.done = true;
        },
        &pending);
    // A call that spinUntil gave up on and a call that failed both come back as nullopt.
    if (!spinUntil([&] { return pending.done; }) || pending.reply == nullptr) {
        return std::nullopt;
    }
    return pending.reply;
}

std::optional<std::string> FakeTrayHost::itemProperty(const std::string& name) {
    auto reply = call(itemPath_, "org.freedesktop.DBus.Properties", "Get",
                      g_variant_new("(ss)", "org.kde.StatusNotifierItem", name.c_str()),
                      G_VARIANT_TYPE("(v)"));
    if (!reply) {
        return std::nullopt;
    }
    GVariant* value = nullptr;
    g_variant_get(*reply, "(v)", &value);
    std::optional<std::string> text;
    // Only string and object-path values become text; any other type gives nullopt. The Menu
    // property is an object path.
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ||
        g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH)) {
        text = g_variant_get_string(value, nullptr);
    }
    g_variant_unref(value);
    g_variant_unref(*reply);
    return text;
}

std::optional<std::vector<PublishedItem>> FakeTrayHost::menu() {
    const std::optional<std::string> menuPath = itemProperty("Menu");
    if (!menuPath) {
        return std::nullopt;
    }
    const char* const noProperties[] = {nullptr};
    auto reply =
        call(*menuPath, "com.canonical.dbusmenu", "GetLayout",
             g_variant_new("(ii^as)", 0, -1, noProperties), G_VARIANT_TYPE("(u(ia{sv}av))"));
    if (!reply) {
        return std::nullopt;
    }
    guint32 revision = 0;
    GVariant* layout = nullptr;
    g_variant_get(*reply, "(u@(ia{sv}av))", &revision, &layout);
    PublishedItem root = readLayout(layout);
    g_variant_unref(layout);
    g_variant_unref(*reply);
    // The root itself is dropped; only its children, the menu's top level, are returned.
    return root.children;
}

} // namespace playtally::gtk::test_support
