#pragma once
// Wayland offers no list of other clients' windows, so a process counts as having a window when
// it holds a connection to the session's compositor. Tray-only programs that keep such a
// connection count too; a client of another compositor socket, or one reached through a proxy
// that renames the socket, does not.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>

namespace playtally {

// The compositor's socket this session names: WAYLAND_DISPLAY when it is a path, else that name in
// XDG_RUNTIME_DIR. Nothing outside a Wayland session.
std::optional<std::string> waylandSocketPath();

// The inodes of the client ends of the connections the compositor listening at `socketPath`
// accepted, as the kernel's socket diagnostics tell them.
std::unordered_set<std::uint64_t> compositorClientSockets(const std::string& socketPath);

// The processes, in the process table open at `procFd`, that hold one of `sockets` open.
std::unordered_set<std::uint32_t> socketHolders(int procFd,
                                                const std::unordered_set<std::uint64_t>& sockets);

} // namespace playtally
