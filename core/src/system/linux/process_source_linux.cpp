// The process source on Linux, read from /proc. A scan costs one directory walk and two small
// reads per process, its short name and the head of its status (for its user); the image link (and,
// for Wine programs, the command line, working folder and environment) is read only for processes
// the scanner has not seen before.

#include "platform/linux/unique_fd.h"
#include "system/linux/proc_pid.h"
#include "system/linux/proc_process_source.h"
#include "system/linux/wayland_window_owners.h"
#include "system/linux/wine_program_path.h"
#include "system/linux/x11_window_owners.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <span>
#include <string_view>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace playtally {
namespace {

// "<pid>/<leaf>", relative to the process table, without touching the heap.
class ProcPath {
public:
    ProcPath(std::uint32_t pid, std::string_view leaf) {
        char* out = std::to_chars(text_.data(), text_.data() + text_.size(), pid).ptr;
        *out++ = '/';
        out = std::copy(leaf.begin(), leaf.end(), out);
        *out = '\0';
    }
    const char* get() const { return text_.data(); }

private:
    std::array<char, 32> text_{};
};

// Reads up to `buffer.size()` bytes of a small /proc file; nothing when it cannot be opened or
// read (the process ended, or belongs to someone who keeps it from us).
std::optional<std::size_t> readSmallFile(int dirFd, const char* path, std::span<char> buffer) {
    UniqueFd file(openat(dirFd, path, O_RDONLY | O_CLOEXEC));
    if (!file)
        return std::nullopt;
    std::size_t size = 0;
    while (size < buffer.size()) {
        const ssize_t got = read(file.get(), buffer.data() + size, buffer.size() - size);
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        size += static_cast<std::size_t>(got);
    }
    return size;
}

// The target of a /proc link; nothing when it cannot be read or may have been cut off.
std::optional<std::string> readLink(int dirFd, const char* path) {
    std::array<char, PATH_MAX> target{};
    const ssize_t length = readlinkat(dirFd, path, target.data(), target.size());
    if (length <= 0 || static_cast<std::size_t>(length) == target.size())
        return std::nullopt;
    return std::string(target.data(), static_cast<std::size_t>(length));
}

// The kernel keeps 15 bytes of a process's name; comm holds them and a newline.
constexpr std::size_t kCommBytes = 64;
// The status file's "Uid:" line comes after the name and six short lines.
constexpr std::size_t kStatusHeadBytes = 1024;
// argv[0] of a Wine program is a Windows path of at most 32767 units; beyond that it is not one.
constexpr std::size_t kCommandLineBytes = std::size_t{64} * 1024;
// Enough for the variables of any real process; WINEPREFIX and HOME are looked for in it.
constexpr std::size_t kEnvironmentBytes = std::size_t{256} * 1024;

class LinuxProcessSource final : public ProcessSource {
public:
    explicit LinuxProcessSource(const std::string& procRoot)
        : proc_(open(procRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (!proc_)
            openError_ = std::generic_category().message(errno);
    }

    ProcessListing listProcesses() override {
        if (!proc_)
            return std::unexpected("the process table could not be opened: " + openError_);
        // A directory stream of its own each time: one that has been read to its end stays there.
        UniqueFd listFd(openat(proc_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        UniqueDir proc(listFd ? fdopendir(listFd.get()) : nullptr);
        if (!proc)
            return std::unexpected(std::string("the process table could not be read: ") +
                                   std::generic_category().message(errno));
        listFd.release(); // the directory stream owns it now
        std::vector<ProcessEntry> entries;
        while (const dirent* item = readdir(proc.get())) {
            const std::optional<std::uint32_t> pid = parsePid(item->d_name);
            if (!pid)
                continue;
            std::array<char, kCommBytes> comm{};
            const std::optional<std::size_t> size =
                readSmallFile(proc_.get(), ProcPath(*pid, "comm").get(), comm);
            if (!size)
                continue; // ended while we looked
            std::string_view name(comm.data(), *size);
            if (name.ends_with('\n'))
                name.remove_suffix(1);
            entries.push_back({*pid, std::string(name), userOf(*pid)});
        }
        return entries;
    }

    // The user stands in for the sign-in session: another account's games, played in a session
    // of its own on this PC, are not this user's play.
    std::optional<std::uint32_t> ownSession() override { return getuid(); }

    std::optional<std::string> imagePath(std::uint32_t pid) override {
        // Other users' processes refuse.
        std::optional<std::string> path = readLink(proc_.get(), ProcPath(pid, "exe").get());
        if (!path || !isWineLoader(*path))
            return path;
        std::vector<char> commandLine(kCommandLineBytes);
        const std::optional<std::size_t> size =
            readSmallFile(proc_.get(), ProcPath(pid, "cmdline").get(), commandLine);
        if (!size)
            return std::nullopt;
        return wineProgramPath(std::string_view(commandLine.data(), *size), winePlaces(pid));
    }

    // Linux names every image by its path already; there is no device form to fall back to.
    std::optional<std::string> kernelImagePath(std::uint32_t) override { return std::nullopt; }
    std::optional<std::string> driveDevice(char) override { return std::nullopt; }

    // X clients by the window manager's list; under Wayland also the compositor's clients,
    // whose windows no other client can see.
    std::unordered_set<std::uint32_t> windowOwners() override {
        std::unordered_set<std::uint32_t> owners = x11WindowOwners();
        if (const std::optional<std::string> compositor = waylandSocketPath())
            owners.merge(socketHolders(proc_.get(), compositorClientSockets(*compositor)));
        return owners;
    }

private:
    // The process's real user id; nothing when it ended while we looked.
    std::optional<std::uint32_t> userOf(std::uint32_t pid) const {
        std::array<char, kStatusHeadBytes> status{};
        const std::optional<std::size_t> size =
            readSmallFile(proc_.get(), ProcPath(pid, "status").get(), status);
        if (!size)
            return std::nullopt;
        return realUserId(std::string_view(status.data(), *size));
    }

    // Read once per new Wine process: the scanner caches what imagePath returns.
    WineProcessPlaces winePlaces(std::uint32_t pid) const {
        WineProcessPlaces places;
        places.workingFolder = readLink(proc_.get(), ProcPath(pid, "cwd").get());
        std::vector<char> environment(kEnvironmentBytes);
        if (const auto size =
                readSmallFile(proc_.get(), ProcPath(pid, "environ").get(), environment))
            places.prefix = winePrefixFromEnvironment(std::string_view(environment.data(), *size));
        return places;
    }

    UniqueFd proc_;
    std::string openError_; // why `proc_` could not be opened
};

} // namespace

std::unique_ptr<ProcessSource> makeProcProcessSource(const std::string& procRoot) {
    return std::make_unique<LinuxProcessSource>(procRoot);
}

std::unique_ptr<ProcessSource> makeSystemProcessSource() {
    return makeProcProcessSource("/proc");
}

} // namespace playtally
