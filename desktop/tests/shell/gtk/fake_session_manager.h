#pragma once
// A desktop session manager (org.gnome.SessionManager) on the test's session bus, on a thread of
// its own: GTK registers with it synchronously while the program starts, so it cannot share the
// program's thread.

#include <atomic>
#include <gio/gio.h>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace playtally::gtk::test_support {

class FakeSessionManager {
public:
    FakeSessionManager();
    ~FakeSessionManager();
    FakeSessionManager(const FakeSessionManager&) = delete;
    FakeSessionManager& operator=(const FakeSessionManager&) = delete;

    // Whether the manager owns its name on the bus (waits for it).
    bool ready() const { return ready_; }
    // Whether the program on this bus connection (its unique name) registered as a client.
    bool registered(const std::string& uniqueName) const;

    // Tells the registered client that the session ends now, as at log-out.
    void endSession();

private:
    void run();
    static void onMethodCall(GDBusConnection*, const char* sender, const char* path,
                             const char* interface, const char* method, GVariant* parameters,
                             GDBusMethodInvocation* invocation, gpointer self);

    std::thread thread_;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    GDBusConnection* bus_ = nullptr;
    std::atomic<bool> ready_{false};
    mutable std::mutex mutex_;
    std::set<std::string> clients_; // unique bus names of the programs that registered
};

} // namespace playtally::gtk::test_support
