// The kernel's socket diagnostics (sock_diag over netlink) name, for each Unix socket, the path it
// was bound to and the inode of its peer; /proc/net/unix names no peers. The compositor's end of
// every accepted connection carries the compositor's path, so its peers are the clients' ends.

#include "system/linux/wayland_window_owners.h"

#include "platform/linux/unique_fd.h"
#include "system/linux/proc_pid.h"

#include <array>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <string_view>
#include <sys/socket.h>

namespace playtally {
namespace {

// Asks the kernel for one dump of every Unix socket; the replies come back on the same netlink
// socket and are read by compositorClientSockets.
bool askForUnixSockets(int netlink) {
    struct {
        nlmsghdr header;
        unix_diag_req request;
    } message{};
    // The length covers the header and the request together, as one netlink message.
    message.header.nlmsg_len = sizeof(message);
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    message.request.sdiag_family = AF_UNIX;
    message.request.udiag_states = ~0U; // listening, connected and the rest alike
    // Without these flags the replies would carry no name or peer attributes for factsOf to read.
    message.request.udiag_show = UDIAG_SHOW_NAME | UDIAG_SHOW_PEER;
    return send(netlink, &message, sizeof(message), 0) == static_cast<ssize_t>(sizeof(message));
}

// The name views the receive buffer, so it lasts only until the next recv; a peer of 0 means none
// was reported.
struct SocketFacts {
    std::string_view name;
    std::uint32_t peer = 0;
};

SocketFacts factsOf(const nlmsghdr* header) {
    const auto* socket = static_cast<const unix_diag_msg*>(NLMSG_DATA(header));
    SocketFacts facts;
    // The attributes follow the fixed unix_diag_msg; this is the byte count left after it, which
    // RTA_OK checks before each attribute is read.
    auto length = static_cast<int>(header->nlmsg_len - NLMSG_LENGTH(sizeof(*socket)));
    for (const auto* attribute = reinterpret_cast<const rtattr*>(socket + 1);
         RTA_OK(attribute, length); attribute = RTA_NEXT(attribute, length)) {
        const auto* data = static_cast<const char*>(RTA_DATA(attribute));
        const std::size_t size = RTA_PAYLOAD(attribute);
        // A path name comes with the terminating zero the kernel keeps.
        if (attribute->rta_type == UNIX_DIAG_NAME)
            facts.name = std::string_view(data, ::strnlen(data, size));
        else if (attribute->rta_type == UNIX_DIAG_PEER && size == sizeof(std::uint32_t))
            std::memcpy(&facts.peer, data, sizeof(facts.peer));
    }
    return facts;
}

// The inode a /proc/<pid>/fd link names when it is a socket ("socket:[12345]").
std::optional<std::uint64_t> socketInode(std::string_view link) {
    constexpr std::string_view prefix = "socket:[";
    if (!link.starts_with(prefix) || !link.ends_with(']'))
        return std::nullopt;
    // For "socket:[12345]" this leaves "12345"; empty digits make from_chars fail below.
    const std::string_view digits = link.substr(prefix.size(), link.size() - prefix.size() - 1);
    std::uint64_t inode = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), inode);
    // Any character left after the digits rejects the link.
    if (error != std::errc{} || end != digits.data() + digits.size())
        return std::nullopt;
    return inode;
}

// Lists /proc/<pid>/fd and reads each link, answering true at the first one that names a socket in
// the set.
bool holdsOneOf(int procFd, std::uint32_t pid, const std::unordered_set<std::uint64_t>& sockets) {
    const std::string folder = std::to_string(pid) + "/fd";
    UniqueFd fdFolder(openat(procFd, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Until fdopendir succeeds, fdFolder still owns the descriptor and closes it on every return.
    UniqueDir fds(fdFolder ? fdopendir(fdFolder.get()) : nullptr);
    if (!fds)
        return false;                     // ended, or another user's
    const int fdsFd = fdFolder.release(); // the directory stream owns it now
    while (const dirent* item = readdir(fds.get())) {
        std::array<char, 64> target{};
        const ssize_t length = readlinkat(fdsFd, item->d_name, target.data(), target.size());
        // readlinkat adds no terminating zero, and a length that fills the buffer may be cut
        // short, so it is skipped; "socket:[" with 20 digits and "]" is 29 bytes.
        if (length <= 0 || static_cast<std::size_t>(length) == target.size())
            continue;
        const auto inode = socketInode(std::string_view(target.data(), std::size_t(length)));
        if (inode && sockets.contains(*inode))
            return true;
    }
    return false;
}

} // namespace

std::optional<std::string> waylandSocketPath() {
    const char* display = std::getenv("WAYLAND_DISPLAY");
    if (display == nullptr || *display == '\0')
        return std::nullopt;
    // An absolute WAYLAND_DISPLAY is the socket itself.
    if (*display == '/')
        return display;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || *runtime != '/')
        return std::nullopt;
    // For example, wayland-0 in /run/user/1000 gives /run/user/1000/wayland-0; a relative runtime
    // folder was refused above.
    return std::string(runtime) + "/" + display;
}

std::unordered_set<std::uint64_t> compositorClientSockets(const std::string& socketPath) {
    std::unordered_set<std::uint64_t> clients;
    UniqueFd netlink(socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    // A socket that cannot be opened, or a request that cannot be sent, gives an empty set.
    if (!netlink || !askForUnixSockets(netlink.get()))
        return clients;
    // Headers are read in place from this buffer, hence the alignment; a dump can span many
    // datagrams, so recv repeats until NLMSG_DONE.
    alignas(nlmsghdr) std::array<char, 32768> buffer{};
    for (;;) {
        const ssize_t got = recv(netlink.get(), buffer.data(), buffer.size(), 0);
        if (got <= 0)
            return clients;
        auto left = static_cast<int>(got);
        for (const auto* header = reinterpret_cast<const nlmsghdr*>(buffer.data());
             NLMSG_OK(header, left); header = NLMSG_NEXT(header, left)) {
            // An error message also ends the dump, returning whatever was gathered before it.
            if (header->nlmsg_type == NLMSG_DONE || header->nlmsg_type == NLMSG_ERROR)
                return clients;
            const SocketFacts facts = factsOf(header);
            // The listening socket has the path but no peer, so only accepted ends count; the
            // 32-bit peer inode widens to match the 64-bit inodes parsed from /proc.
            if (facts.peer != 0 && facts.name == socketPath)
                clients.insert(facts.peer);
        }
    }
}

std::unordered_set<std::uint32_t> socketHolders(int procFd,
                                                const std::unordered_set<std::uint64_t>& sockets) {
    std::unordered_set<std::uint32_t> holders;
    // With no sockets to look for, /proc is not opened and nothing is scanned.
    UniqueFd listFd(sockets.empty() ? -1 : openat(procFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    UniqueDir proc(listFd ? fdopendir(listFd.get()) : nullptr);
    if (!proc)
        return holders;
    listFd.release(); // the directory stream owns it now
    while (const dirent* item = readdir(proc.get())) {
        // Entries that parsePid does not accept, such as the non-numeric ones, are passed over.
        const std::optional<std::uint32_t> pid = parsePid(item->d_name);
        if (pid && holdsOneOf(procFd, *pid, sockets))
            holders.insert(*pid);
    }
    return holders;
}

} // namespace playtally
