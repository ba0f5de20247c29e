#pragma once
// Blocking D-Bus calls for the input sources, each bounded so that a bus that does not answer
// costs a tick no more than a second.

#include <gio/gio.h>
#include <memory>

namespace playtally::dbus {

inline constexpr int kCallTimeoutMs = 1000;

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct VariantUnref {
    void operator()(GVariant* value) const { g_variant_unref(value); }
};
using Connection = std::unique_ptr<GDBusConnection, ObjectUnref>;
using Variant = std::unique_ptr<GVariant, VariantUnref>;

inline Connection connect(GBusType type) {
    return Connection(g_bus_get_sync(type, nullptr, nullptr));
}

// The reply, of `replyType`, or nothing when the call failed or timed out.
inline Variant call(GDBusConnection* bus, const char* name, const char* path, const char* interface,
                    const char* method, GVariant* args, const char* replyType) {
    return Variant(g_dbus_connection_call_sync(bus, name, path, interface, method, args,
                                               G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NONE,
                                               kCallTimeoutMs, nullptr, nullptr));
}

} // namespace playtally::dbus
