// The process source on Linux, read from /proc. A scan costs one directory walk and one read of
// each process's short name; the image link (and, for Wine programs, the command line) is read
// only for processes the scanner has not seen before.

#include "platform/linux/unique_fd.h"
#include "system/linux/ewmh_window_owners.h"
#include "system/linux/wine_program_path.h"
#include "system/process_source.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <span>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace playtally {
namespace {

std::optional<std::uint32_t> parsePid(std::string_view name) {
    std::uint32_t pid = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (error != std::errc{} || end != name.data() + name.size())
        return std::nullopt;
    return pid;
}

// "/proc/<pid>/<leaf>" without touching the heap.
class ProcPath {
public:
    ProcPath(std::uint32_t pid, std::string_view leaf) {
        char* out = std::copy(kProc.begin(), kProc.end(), text_.data());
        out = std::to_chars(out, text_.data() + text_.size(), pid).ptr;
        *out++ = '/';
        out = std::copy(leaf.begin(), leaf.end(), out);
        *out = '\0';
    }
    const char* absolute() const { return text_.data(); }
    // The same path relative to an open /proc.
    const char* underProc() const { return text_.data() + kProc.size(); }

private:
    static constexpr std::string_view kProc = "/proc/";
    std::array<char, 48> text_{};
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

// The kernel keeps 15 bytes of a process's name; comm holds them and a newline.
constexpr std::size_t kCommBytes = 64;
// argv[0] of a Wine program is a Windows path of at most 32767 units; beyond that it is not one.
constexpr std::size_t kCommandLineBytes = 64 * 1024;

class LinuxProcessSource final : public ProcessSource {
public:
    std::optional<std::vector<ProcessEntry>> listProcesses() override {
        UniqueDir proc(opendir("/proc"));
        if (!proc)
            return std::nullopt;
        std::vector<ProcessEntry> entries;
        while (const dirent* item = readdir(proc.get())) {
            const std::optional<std::uint32_t> pid = parsePid(item->d_name);
            if (!pid)
                continue;
            std::array<char, kCommBytes> comm{};
            const std::optional<std::size_t> size =
                readSmallFile(dirfd(proc.get()), ProcPath(*pid, "comm").underProc(), comm);
            if (!size)
                continue; // ended while we looked
            std::string_view name(comm.data(), *size);
            if (name.ends_with('\n'))
                name.remove_suffix(1);
            entries.push_back({*pid, std::string(name)});
        }
        return entries;
    }

    std::optional<std::string> imagePath(std::uint32_t pid) override {
        std::array<char, PATH_MAX> target{};
        const ssize_t length =
            readlink(ProcPath(pid, "exe").absolute(), target.data(), target.size());
        // Other users' processes refuse; a full buffer may be a cut-off path.
        if (length <= 0 || static_cast<std::size_t>(length) == target.size())
            return std::nullopt;
        std::string path(target.data(), static_cast<std::size_t>(length));
        if (!isWineLoader(path))
            return path;
        std::vector<char> commandLine(kCommandLineBytes);
        const std::optional<std::size_t> size =
            readSmallFile(AT_FDCWD, ProcPath(pid, "cmdline").absolute(), commandLine);
        if (!size)
            return std::nullopt;
        return wineProgramPath(std::string_view(commandLine.data(), *size));
    }

    // Linux names every image by its path already; there is no device form to fall back to.
    std::optional<std::string> kernelImagePath(std::uint32_t) override { return std::nullopt; }
    std::optional<std::string> driveDevice(char) override { return std::nullopt; }

    std::unordered_set<std::uint32_t> windowOwners() override { return ewmhWindowOwners(); }
};

} // namespace

std::unique_ptr<ProcessSource> makeSystemProcessSource() {
    return std::make_unique<LinuxProcessSource>();
}

} // namespace playtally
