#include "shell/gtk/local_instance_guard.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gio/gunixsocketaddress.h>
#include <glib/gstdio.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>

namespace playtally::gtk {
namespace {

// A first start that took the lock a moment ago may not be listening yet: try for up to 2 s.
constexpr int kAnnounceAttempts = 40;
constexpr gulong kAnnounceRetryMicroseconds = 50'000;

bool announce(const std::string& socketPath) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socketPath.size() >= sizeof(address.sun_path)) {
        return false;
    }
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket || ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address),
                             sizeof(address)) != 0) {
        return false;
    }
    const char hello = '1';
    return ::send(socket.get(), &hello, 1, MSG_NOSIGNAL) == 1;
}

} // namespace

LocalInstanceGuard::LocalInstanceGuard(std::string dir, const std::string& name)
    : dir_(std::move(dir)), lockPath_(dir_ + "/" + name + ".lock"),
      socketPath_(dir_ + "/" + name + ".socket") {}

LocalInstanceGuard::~LocalInstanceGuard() {
    if (service_) {
        g_socket_service_stop(service_.get());
        g_socket_listener_close(G_SOCKET_LISTENER(service_.get()));
        g_signal_handlers_disconnect_by_data(service_.get(), this);
    }
    // The socket goes while the lock is still held, so that it cannot take a successor's with it.
    if (listening_) {
        g_unlink(socketPath_.c_str());
    }
    lockFd_.reset();
}

LocalInstanceGuard::Role LocalInstanceGuard::claim() {
    g_mkdir_with_parents(dir_.c_str(), 0700);
    lockFd_.reset(::open(lockPath_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!lockFd_) {
        return Role::first;
    }
    // flock goes with the process: a start that crashed leaves no lock behind.
    if (::flock(lockFd_.get(), LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK) {
        return Role::first;
    }
    lockFd_.reset();
    for (int attempt = 0; attempt < kAnnounceAttempts; ++attempt) {
        if (announce(socketPath_)) {
            break;
        }
        g_usleep(kAnnounceRetryMicroseconds);
    }
    return Role::handedOver;
}

void LocalInstanceGuard::listen(std::function<void()> onSecondStart) {
    if (!lockFd_ || service_) {
        return;
    }
    onSecondStart_ = std::move(onSecondStart);
    // A socket file left by a start that crashed would make the bind fail.
    g_unlink(socketPath_.c_str());
    service_.reset(g_socket_service_new());
    ObjectRef<GSocketAddress> address(g_unix_socket_address_new(socketPath_.c_str()));
    if (!g_socket_listener_add_address(G_SOCKET_LISTENER(service_.get()), address.get(),
                                       G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_DEFAULT, nullptr,
                                       nullptr, nullptr)) {
        service_.reset();
        return;
    }
    listening_ = true;
    g_signal_connect(service_.get(), "incoming", G_CALLBACK(&LocalInstanceGuard::onIncoming), this);
    g_socket_service_start(service_.get());
}

gboolean LocalInstanceGuard::onIncoming(GSocketService*, GSocketConnection*, GObject*,
                                        gpointer self) {
    // The connection itself is the message; the service closes it after this returns.
    auto& guard = *static_cast<LocalInstanceGuard*>(self);
    if (guard.onSecondStart_) {
        guard.onSecondStart_();
    }
    return TRUE;
}

} // namespace playtally::gtk
