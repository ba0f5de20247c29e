#pragma once
// Helpers for the process tests: the paths of a scan, and a source that passes every question on
// to this machine's real source while noting which ids were asked for a path.

#include "system/process_snapshot.h"
#include "system/process_source.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace playtally::test_support {

// The programs of a scan that is expected to work; a failed one fails the test.
inline std::vector<RunningProcess> processesOf(const ProcessScan& scan) {
    if (!scan) {
        ADD_FAILURE() << "the scan failed: " << scan.error();
        return {};
    }
    return *scan;
}

inline std::vector<std::string> pathsOf(const ProcessScan& scan) {
    std::vector<std::string> paths;
    for (const RunningProcess& p : processesOf(scan))
        paths.push_back(p.path);
    return paths;
}

class RecordingSource final : public ProcessSource {
public:
    std::unique_ptr<ProcessSource> real = makeSystemProcessSource();
    std::vector<std::uint32_t> imageQueries;
    // Plays processes that refuse to be opened, so that the kernel fallback is taken.
    bool refuseOpening = false;

    ProcessListing listProcesses() override { return real->listProcesses(); }
    std::optional<std::uint32_t> ownSession() override { return real->ownSession(); }
    std::optional<std::string> imagePath(std::uint32_t pid) override {
        imageQueries.push_back(pid);
        return refuseOpening ? std::nullopt : real->imagePath(pid);
    }
    std::optional<std::string> kernelImagePath(std::uint32_t pid) override {
        return real->kernelImagePath(pid);
    }
    std::optional<std::string> driveDevice(char letter) override {
        return real->driveDevice(letter);
    }
    std::unordered_set<std::uint32_t> windowOwners() override { return real->windowOwners(); }
};

} // namespace playtally::test_support
