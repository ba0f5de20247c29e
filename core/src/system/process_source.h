#pragma once
// What the process scanner asks the operating system, one question per call, with every handle
// opened and closed inside the call. One implementation per OS (win32/, linux/) and an in-memory
// fake for tests; the caching, fallbacks and path conversion live in the scanner above this seam.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace playtally {

struct ProcessEntry {
    std::uint32_t pid = 0;
    std::string exeName; // executable file name as the process list gives it (UTF-8)
    // The sign-in session the process runs in (on Linux its real user, which stands in for the
    // session); nothing where the system does not say.
    std::optional<std::uint32_t> session;
};

// A failure to list is never an empty list: the tracker must not take "the scan failed" for
// "every game has closed".
using ProcessListing = std::expected<std::vector<ProcessEntry>, std::string>;

class ProcessSource {
public:
    virtual ~ProcessSource() = default;

    // The process list in the system's order; when no list can be taken at all, why not, in words
    // for the log. An empty list is an answer: one was taken but its first entry could not be read.
    virtual ProcessListing listProcesses() = 0;

    // The sign-in session this program runs in (on Linux its user). Nothing where the system keeps
    // no sessions apart, and then every listed process counts.
    virtual std::optional<std::uint32_t> ownSession() = 0;

    // Full path of the process image in the usual path form, when the process can be opened and
    // queried.
    virtual std::optional<std::string> imagePath(std::uint32_t pid) = 0;

    // The kernel's name for the process image, in device form (\Device\HarddiskVolume3\...),
    // for processes that refuse to be opened.
    virtual std::optional<std::string> kernelImagePath(std::uint32_t pid) = 0;

    // The first device name behind drive `letter` ('A'..'Z'), possibly empty; nothing when the
    // drive is not defined.
    virtual std::optional<std::string> driveDevice(char letter) = 0;

    // Ids of the processes owning at least one visible top-level window that has no owner.
    virtual std::unordered_set<std::uint32_t> windowOwners() = 0;
};

// This operating system's source.
std::unique_ptr<ProcessSource> makeSystemProcessSource();

} // namespace playtally
