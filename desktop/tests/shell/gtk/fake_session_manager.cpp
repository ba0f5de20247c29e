/*
 * Stands in for the desktop session manager on the session bus, served from a thread with its own
 * main context. The constructor waits until run() has opened a private connection, exported both
 * objects and requested the name, and ready_ tells whether the name was won. The bus thread stores
 * each registering client's unique name under mutex_, where registered() reads it from the test's
 * thread. The destructor quits the loop so the thread releases the name before join returns.
 */
#include "fake_session_manager.h"

#include <chrono>
#include <future>

namespace playtally::gtk::test_support {
namespace {

constexpr const char* kManagerPath = "/org/gnome/SessionManager";
constexpr const char* kClientPath = "/org/gnome/SessionManager/Client1";
constexpr const char* kIntrospection = R"(
<node>
  <interface name="org.gnome.SessionManager">
    <method name="RegisterClient">
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="o" direction="out"/>
    </method>
    <method name="UnregisterClient"><arg type="o" direction="in"/></method>
  </interface>
  <interface name="org.gnome.SessionManager.ClientPrivate">
    <method name="EndSessionResponse"><arg type="b" direction="in"/><arg type="s" direction="in"/></method>
    <signal name="QueryEndSession"><arg type="u"/></signal>
    <signal name="EndSession"><arg type="u"/></signal>
    <signal name="CancelEndSession"/>
    <signal name="Stop"/>
  </interface>
</node>)";

} // namespace

FakeSessionManager::FakeSessionManager() {
    std::promise<void> started;
    std::future<void> startedFuture = started.get_future();
    // started is taken by reference. The constructor blocks on its future until set_value, and the
    // thread does not touch it after that.
    thread_ = std::thread([this, &started] {
        context_ = g_main_context_new();
        // Pushing the new context as thread default before run() makes the connection and its
        // registered objects dispatch on this thread's loop rather than on the program's default
        // context.
        g_main_context_push_thread_default(context_);
        loop_ = g_main_loop_new(context_, FALSE);
        run();
        // Signalled even when run() returned early, so construction always finishes; ready_ then
        // stays false.
        started.set_value();
        g_main_loop_run(loop_);
        if (bus_ != nullptr) {
            // Released and answered before the next test looks for a session manager.
            GVariant* released = g_dbus_connection_call_sync(
                bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                "ReleaseName", g_variant_new("(s)", "org.gnome.SessionManager"), nullptr,
                G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
            if (released != nullptr) {
                g_variant_unref(released);
            }
            g_dbus_connection_close_sync(bus_, nullptr, nullptr);
            g_object_unref(bus_);
        }
        g_main_loop_unref(loop_);
        g_main_context_pop_thread_default(context_);
        g_main_context_unref(context_);
    });
    startedFuture.wait();
}

FakeSessionManager::~FakeSessionManager() {
    // Quitting makes g_main_loop_run return on the manager's thread, which then releases the name
    // and tears down; join waits for all of it.
    g_main_loop_quit(loop_);
    thread_.join();
}

void FakeSessionManager::run() {
    // A connection of its own, so that its objects are served on this thread.
    char* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (address == nullptr) {
        return;
    }
    bus_ = g_dbus_connection_new_for_address_sync(
        address,
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    g_free(address);
    if (bus_ == nullptr) {
        return;
    }
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    // Static because the vtable must outlive both registrations; the one handler serves every
    // method on both objects.
    static const GDBusInterfaceVTable vtable = {
        &FakeSessionManager::onMethodCall, nullptr, nullptr, {}};
    g_dbus_connection_register_object(bus_, kManagerPath, node->interfaces[0], &vtable, this,
                                      nullptr, nullptr);
    g_dbus_connection_register_object(bus_, kClientPath, node->interfaces[1], &vtable, this,
                                      nullptr, nullptr);
    g_dbus_node_info_unref(node);
    // DO_NOT_QUEUE gets an immediate answer: either this connection becomes the owner, or the
    // request fails instead of waiting in line.
    GVariant* reply = g_dbus_connection_call_sync(
        bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", "org.gnome.SessionManager", 4u /* DO_NOT_QUEUE */),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (reply != nullptr) {
        guint32 result = 0;
        g_variant_get(reply, "(u)", &result);
        ready_ = result == 1; // PRIMARY_OWNER
        g_variant_unref(reply);
    }
}

// Runs on the manager's thread. Every RegisterClient gets the same client path, so all clients
// share one client object, and the sender's unique name is stored under the mutex because
// registered() reads the set from the test's thread.
void FakeSessionManager::onMethodCall(GDBusConnection*, const char* sender, const char*,
                                      const char*, const char* method, GVariant*,
                                      GDBusMethodInvocation* invocation, gpointer self) {
    auto& manager = *static_cast<FakeSessionManager*>(self);
    if (g_strcmp0(method, "RegisterClient") == 0) {
        {
            std::lock_guard lock(manager.mutex_);
            manager.clients_.insert(sender);
        }
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", kClientPath));
        return;
    }
    // UnregisterClient and EndSessionResponse get an empty reply; UnregisterClient leaves the
    // sender in clients_.
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

bool FakeSessionManager::registered(const std::string& uniqueName) const {
    std::lock_guard lock(mutex_);
    return clients_.contains(uniqueName);
}

void FakeSessionManager::endSession() {
    g_dbus_connection_emit_signal(bus_, nullptr, kClientPath,
                                  "org.gnome.SessionManager.ClientPrivate", "EndSession",
                                  g_variant_new("(u)", 0u), nullptr);
    // Flushing writes the signal out before the call returns, so the test can start waiting for
    // the program's reaction at once.
    g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
}

} // namespace playtally::gtk::test_support
