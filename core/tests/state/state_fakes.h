#pragma once
// In-memory stand-ins for the operating-system seams of the state module.

#include "state/local_zone.h"
#include "state/random_source.h"
#include "state/state_storage.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace playtally::test_support {

// Counts up from a seed, so that every id it yields differs; or yields nothing when dry.
class CountingRandom final : public RandomSource {
public:
    bool fill(std::span<std::uint8_t> bytes) override {
        ++calls;
        if (dry) {
            return false;
        }
        for (std::uint8_t& byte : bytes) {
            byte = static_cast<std::uint8_t>(next_++ * 37);
        }
        return true;
    }
    bool dry = false;
    int calls = 0;

private:
    std::uint32_t next_ = 1;
};

// A zone whose offset changes at given instants: before the first change it is `initial`.
class SteppedZone final : public LocalZone {
public:
    explicit SteppedZone(std::int32_t initialSeconds,
                         std::vector<std::pair<Instant, std::int32_t>> changes = {})
        : initial_(initialSeconds), changes_(std::move(changes)) {}

    std::optional<std::int32_t> utcOffsetAt(Instant at) const override {
        std::int32_t offset = initial_;
        for (const auto& [from, value] : changes_) {
            if (at >= from) {
                offset = value;
            }
        }
        return offset;
    }

private:
    std::int32_t initial_;
    std::vector<std::pair<Instant, std::int32_t>> changes_;
};

// Files in a map; each operation can be made to fail.
class MemoryStorage final : public StateStorage {
public:
    std::optional<std::string> appDataFolder() override { return folder; }

    std::string joinPath(std::string_view folder, std::string_view name) const override {
        return std::string(folder) + "/" + std::string(name);
    }

    bool createParentFolders(const std::string& /*path*/) override {
        ++folderCreations;
        return !failFolders;
    }

    std::expected<std::string, ReadFailure> readFile(const std::string& path) override {
        const auto found = files.find(path);
        if (found == files.end()) {
            return std::unexpected(ReadFailure::missing);
        }
        if (unreadable.contains(path)) {
            return std::unexpected(ReadFailure::unreadable);
        }
        return found->second;
    }

    bool writeFile(const std::string& path, std::string_view bytes, bool flush) override {
        if (failWrites || blocked.contains(path)) {
            return false;
        }
        files[path] = std::string(bytes);
        writes.emplace_back(path, flush);
        changed();
        return true;
    }

    bool replaceFile(const std::string& from, const std::string& to) override {
        renames.emplace_back(from, to);
        const auto found = files.find(from);
        if (found == files.end() || blocked.contains(to)) {
            return false;
        }
        files[to] = std::move(found->second);
        files.erase(found);
        changed();
        return true;
    }

    bool linkFile(const std::string& from, const std::string& to) override {
        const auto found = files.find(from);
        if (found == files.end() || blocked.contains(to) || failLinks) {
            return false;
        }
        files[to] = found->second;
        changed();
        return true;
    }

    void removeFile(const std::string& path) override {
        if (files.erase(path) != 0) {
            changed();
        }
    }

    void restrictToUser(const std::string& path) override { restricted.push_back(path); }

    bool flushFolderOf(const std::string& path) override {
        folderFlushes.emplace_back(path, renames.size());
        return !failFolderFlushes;
    }

    std::optional<std::string> folder = "/home/player/.config";
    std::map<std::string, std::string> files;
    // Files that are there but fail to read (no access, an I/O error).
    std::set<std::string> unreadable;
    // Paths where nothing can be put: a write, rename or link there fails.
    std::set<std::string> blocked;
    bool failLinks = false;
    bool failWrites = false;
    bool failFolders = false;
    int folderCreations = 0;
    std::vector<std::pair<std::string, bool>> writes;
    std::vector<std::pair<std::string, std::string>> renames;
    // Each flushed path, with the number of renames done before it.
    std::vector<std::pair<std::string, std::size_t>> folderFlushes;
    bool failFolderFlushes = false;
    std::vector<std::string> restricted;
    // Runs after every change to the files, to look at them between the steps of a save.
    std::function<void()> onChange;

private:
    void changed() const {
        if (onChange) {
            onChange();
        }
    }
};

} // namespace playtally::test_support
