#include "state/state_file.h"

#include "platform/app_id.h"
#include "platform/log.h"
#include "state/state_json.h"

#include <utility>

namespace playtally {
namespace {

constexpr std::string_view kStateFileName = "state.json";

// The state file's name with its extension replaced by "json.tmp": state.json -> state.json.tmp.
std::string temporaryPath(const std::string& path) {
    const auto nameStart = path.find_last_of("/\\");
    const auto dot = path.rfind('.');
    const bool hasExtension =
        dot != std::string::npos && (nameStart == std::string::npos || dot > nameStart);
    return (hasExtension ? path.substr(0, dot) : path) + ".json.tmp";
}

void reportSaveFailure(const std::string& path) {
    reportLine("couldn't save tracker state to " + path);
}

// Keeps what the damaged file holds at `bad` while the file itself stays in place, so that a
// crash before the replacing rename never leaves the program without a state file: a second name
// for the same file, else a copy. Only what can be neither (a folder where the file belongs, an
// unreadable file where links are not to be had) is moved aside.
bool keepDamaged(StateStorage& storage, const std::string& path, const std::string& bad,
                 bool flush) {
    if (storage.linkFile(path, bad)) {
        return true;
    }
    if (const auto bytes = storage.readFile(path)) {
        return storage.writeFile(bad, *bytes, flush);
    }
    return storage.replaceFile(path, bad);
}

} // namespace

std::optional<std::string> stateFilePath(StateStorage& storage) {
    const auto folder = storage.appDataFolder();
    if (!folder) {
        return std::nullopt;
    }
    return storage.joinPath(storage.joinPath(*folder, kAppId), kStateFileName);
}

LoadedState loadState(const std::string& path, StateStorage& storage) {
    // What a save cut short left behind; the next save writes it afresh anyway.
    storage.removeFile(temporaryPath(path));
    storage.restrictToUser(path);
    const auto bytes = storage.readFile(path);
    if (!bytes) {
        // Only "no such file" is a first start; anything else may still hold bindings and queued
        // sessions, and is kept aside like a damaged file.
        return {defaultState(), bytes.error() != ReadFailure::missing};
    }
    auto state = decode(*bytes);
    if (!state) {
        return {defaultState(), true};
    }
    return {std::move(*state), false};
}

bool saveState(StateFile& file, const State& state, StateStorage& storage) {
    return detail::saveStateWith(file, state, storage, detail::SaveOptions{});
}

void saveState(const std::string& path, const State& state, StateStorage& storage) {
    StateFile file{path};
    saveState(file, state, storage);
}

namespace detail {

bool saveStateWith(StateFile& file, const State& state, StateStorage& storage,
                   SaveOptions options) {
    const std::string& path = file.path;
    const std::string temporary = temporaryPath(path);
    // A failure here shows up as a failed write below, if it matters.
    storage.createParentFolders(path);
    const std::string bytes = encode(state);
    // Without the flush, a power cut soon after the rename can leave a state.json of the right
    // length full of zeros: the rename reached the disk, the data had not.
    if (!storage.writeFile(temporary, bytes, options.flushToDisk)) {
        reportSaveFailure(path);
        return false;
    }
    if (file.damaged && keepDamaged(storage, path, path + ".bad", options.flushToDisk)) {
        file.damaged = false;
    }
    if (!storage.replaceFile(temporary, path)) {
        reportSaveFailure(path);
        return false;
    }
    // Without it, a power cut soon after can undo the rename and bring the old state back. The
    // state is in place either way, so a failure here is no failed save; the next save flushes
    // again.
    if (options.flushToDisk) {
        storage.flushFolderOf(path);
    }
    // Whatever the damaged file held is in state.json.bad now, or could not be kept.
    file.damaged = false;
    return true;
}

} // namespace detail

} // namespace playtally
