#pragma once
// An in-memory process source: the processes a test declares, and a record of what the scanner
// asked, so that tests can tell a cached path from a fresh query.

#include "system/process_source.h"

#include <algorithm>
#include <map>
#include <utility>

namespace playtally::test_support {

struct FakeProcess {
    FakeProcess(std::uint32_t pid, std::string exeName,
                std::optional<std::string> imagePath = std::nullopt,
                std::optional<std::string> kernelPath = std::nullopt, bool hasWindow = false)
        : pid(pid), exeName(std::move(exeName)), imagePath(std::move(imagePath)),
          kernelPath(std::move(kernelPath)), hasWindow(hasWindow) {}

    // The same process, running in sign-in session `id`.
    FakeProcess inSession(std::uint32_t id) const {
        FakeProcess copy = *this;
        copy.session = id;
        return copy;
    }

    std::uint32_t pid;
    std::string exeName;
    std::optional<std::string> imagePath;  // nothing: the process refuses to be opened
    std::optional<std::string> kernelPath; // nothing: the kernel query fails too
    bool hasWindow;
    std::optional<std::uint32_t> session; // nothing: the system does not say
};

class FakeProcessSource final : public ProcessSource {
public:
    // Nothing: no process list can be taken.
    std::optional<std::vector<FakeProcess>> processes = std::vector<FakeProcess>{};
    std::map<char, std::string> drives;   // letter -> first device name
    std::optional<std::uint32_t> session; // the program's own; nothing: sessions are not kept apart

    std::vector<std::uint32_t> imageQueries;
    std::vector<std::uint32_t> kernelQueries;
    int driveQueries = 0;
    int windowEnumerations = 0;

    ProcessListing listProcesses() override {
        if (!processes)
            return std::unexpected("the fake has no process list");
        std::vector<ProcessEntry> entries;
        for (const FakeProcess& p : *processes)
            entries.push_back({p.pid, p.exeName, p.session});
        return entries;
    }

    std::optional<std::uint32_t> ownSession() override { return session; }

    std::optional<std::string> imagePath(std::uint32_t pid) override {
        imageQueries.push_back(pid);
        const FakeProcess* p = find(pid);
        return p ? p->imagePath : std::nullopt;
    }

    std::optional<std::string> kernelImagePath(std::uint32_t pid) override {
        kernelQueries.push_back(pid);
        const FakeProcess* p = find(pid);
        return p ? p->kernelPath : std::nullopt;
    }

    std::optional<std::string> driveDevice(char letter) override {
        ++driveQueries;
        const auto it = drives.find(letter);
        return it == drives.end() ? std::nullopt : std::optional<std::string>(it->second);
    }

    std::unordered_set<std::uint32_t> windowOwners() override {
        ++windowEnumerations;
        std::unordered_set<std::uint32_t> owners;
        for (const FakeProcess& p : processes.value_or(std::vector<FakeProcess>{})) {
            if (p.hasWindow)
                owners.insert(p.pid);
        }
        return owners;
    }

private:
    const FakeProcess* find(std::uint32_t pid) const {
        if (!processes)
            return nullptr;
        const auto it = std::ranges::find(*processes, pid, &FakeProcess::pid);
        return it == processes->end() ? nullptr : &*it;
    }
};

} // namespace playtally::test_support
