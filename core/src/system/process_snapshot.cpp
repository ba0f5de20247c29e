#include "system/process_snapshot.h"

#include "system/process_source.h"

#include <optional>
#include <string_view>
#include <utility>

namespace playtally {
namespace {

// Id 0 is the idle process and id 4 the kernel ("System"); neither is a program a user runs.
constexpr std::uint32_t kFirstUserPid = 5;

struct DriveMapping {
    std::string device; // \Device\HarddiskVolume3
    std::string drive;  // C:
};

// Costs 26 device queries, so it is built only for a process that needs the kernel fallback,
// and at most once per scan.
std::vector<DriveMapping> buildDriveMap(ProcessSource& source) {
    std::vector<DriveMapping> map;
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        std::optional<std::string> device = source.driveDevice(letter);
        if (device && !device->empty())
            map.push_back({std::move(*device), std::string{letter, ':'}});
    }
    return map;
}

// \Device\HarddiskVolume3\Games\foo.exe -> C:\Games\foo.exe. The device name must be followed by
// a backslash, so that \Device\HarddiskVolume1 never claims a path on \Device\HarddiskVolume10.
std::optional<std::string> toDrivePath(const std::vector<DriveMapping>& map,
                                       std::string_view ntPath) {
    for (const DriveMapping& m : map) {
        if (ntPath.size() > m.device.size() && ntPath.starts_with(m.device) &&
            ntPath[m.device.size()] == '\\')
            return m.drive + std::string(ntPath.substr(m.device.size()));
    }
    return std::nullopt;
}

// Another user signed in on the same PC (Fast User Switching, a second remote session) plays in a
// session of their own; their games are not this user's play, and their names must not leak into
// this user's account. A process whose session is not known is not known to be ours either.
bool inSession(const ProcessEntry& entry, std::optional<std::uint32_t> ownSession) {
    return !ownSession || entry.session == ownSession;
}

class PathResolver {
public:
    explicit PathResolver(ProcessSource& source) : source_(source) {}

    std::string resolve(const ProcessEntry& entry) {
        // An empty answer would leave the record without a name, so it counts as no answer.
        if (std::optional<std::string> path = source_.imagePath(entry.pid); path && !path->empty())
            return std::move(*path);
        if (std::optional<std::string> ntPath = source_.kernelImagePath(entry.pid);
            ntPath && !ntPath->empty()) {
            if (!driveMapBuilt_) {
                driveMap_ = buildDriveMap(source_);
                driveMapBuilt_ = true;
            }
            if (std::optional<std::string> path = toDrivePath(driveMap_, *ntPath))
                return std::move(*path);
        }
        return entry.exeName;
    }

private:
    ProcessSource& source_;
    bool driveMapBuilt_ = false;
    std::vector<DriveMapping> driveMap_;
};

} // namespace

ProcessScanner::ProcessScanner()
    : ownedSource_(makeSystemProcessSource()), source_(ownedSource_.get()) {}

ProcessScanner::ProcessScanner(ProcessSource& source) : source_(&source) {}

ProcessScanner::~ProcessScanner() = default;
ProcessScanner::ProcessScanner(ProcessScanner&&) noexcept = default;
ProcessScanner& ProcessScanner::operator=(ProcessScanner&&) noexcept = default;

ProcessScan ProcessScanner::scan(bool withWindows) {
    std::unordered_set<std::uint32_t> windowOwners;
    if (withWindows)
        windowOwners = source_->windowOwners();

    ProcessListing entries = source_->listProcesses();
    if (!entries) // keep the cache: the next scan that works still profits from it
        return std::unexpected(std::move(entries.error()));

    const std::optional<std::uint32_t> ownSession = source_->ownSession();
    const std::uint64_t thisScan = ++scanCount_;
    PathResolver resolver(*source_);
    std::vector<RunningProcess> processes;
    processes.reserve(entries->size());
    for (const ProcessEntry& entry : *entries) {
        if (entry.pid < kFirstUserPid || !inSession(entry, ownSession))
            continue;
        auto cached = pathCache_.find(entry.pid);
        // A different name under a known id means the id now belongs to another program.
        if (cached == pathCache_.end() || cached->second.exeName != entry.exeName) {
            std::string path = resolver.resolve(entry);
            cached =
                pathCache_.insert_or_assign(entry.pid, CachedPath{entry.exeName, std::move(path)})
                    .first;
        }
        cached->second.seenInScan = thisScan;
        if (cached->second.path.empty())
            continue;
        processes.push_back({cached->second.path, windowOwners.contains(entry.pid)});
    }

    std::erase_if(pathCache_,
                  [thisScan](const auto& item) { return item.second.seenInScan != thisScan; });
    return processes;
}

} // namespace playtally
