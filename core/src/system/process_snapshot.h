#pragma once
// The programs running in this program's sign-in session, each with the full path of its
// executable and, on request, whether it shows a main window. Paths are resolved once per process
// and cached by process id; everything the operating system is asked goes through a
// `ProcessSource`.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace playtally {

class ProcessSource;

struct RunningProcess {
    // Full image path as the system reports it, or the bare executable name (no backslash) when
    // no path could be obtained. Never empty.
    std::string path;
    // Owns a visible top-level window without an owner window; false unless asked for.
    bool hasWindow = false;

    friend bool operator==(const RunningProcess&, const RunningProcess&) = default;
};

// The programs found, or why no process list could be taken (for the log).
using ProcessScan = std::expected<std::vector<RunningProcess>, std::string>;

// One scanner per user of the snapshot: the tracker keeps one for its whole life so that each
// process costs a path query only once; the program list takes a fresh one per request.
// Used by one thread at a time.
class ProcessScanner {
public:
    // Scans this machine's processes.
    ProcessScanner();
    // Scans through `source`, which must outlive the scanner.
    explicit ProcessScanner(ProcessSource& source);
    ~ProcessScanner();
    ProcessScanner(ProcessScanner&&) noexcept;
    ProcessScanner& operator=(ProcessScanner&&) noexcept;
    ProcessScanner(const ProcessScanner&) = delete;
    ProcessScanner& operator=(const ProcessScanner&) = delete;

    // The running programs in the order the system lists them, neither sorted nor de-duplicated.
    // Windows are enumerated only when `withWindows`. A failed list is a failure, never "nothing
    // runs".
    ProcessScan scan(bool withWindows);

private:
    struct CachedPath {
        std::string exeName; // what the process list called this id when `path` was resolved
        std::string path;
        std::uint64_t seenInScan = 0;
    };

    std::unique_ptr<ProcessSource> ownedSource_;
    ProcessSource* source_;
    std::unordered_map<std::uint32_t, CachedPath> pathCache_;
    std::uint64_t scanCount_ = 0;
};

} // namespace playtally
