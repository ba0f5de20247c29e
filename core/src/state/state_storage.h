#pragma once
// What the state file needs from the operating system: where the user's application data lives,
// and whole-file reads, writes and a replacing rename. Paths are UTF-8.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace playtally {

// Why a file could not be read. Only a missing file means there is nothing to keep; any other
// failure (no access, an I/O error, a sharing violation, a folder not reachable yet) leaves a file
// that may still hold the user's data.
enum class ReadFailure { missing, unreadable };

class StateStorage {
public:
    StateStorage() = default;
    StateStorage(const StateStorage&) = delete;
    StateStorage& operator=(const StateStorage&) = delete;
    virtual ~StateStorage() = default;

    // Windows: the roaming application-data known folder. Linux: $XDG_CONFIG_HOME, else
    // ~/.config. Nothing when it cannot be found.
    virtual std::optional<std::string> appDataFolder() = 0;

    // `folder` and `name` joined with the platform's separator.
    virtual std::string joinPath(std::string_view folder, std::string_view name) const = 0;

    // Creates the folder that holds `path`, with any missing parents; on Linux as the user's alone
    // (0700), and that folder restricted so if it was there already.
    virtual bool createParentFolders(const std::string& path) = 0;

    // The whole file, or why it could not be read.
    virtual std::expected<std::string, ReadFailure> readFile(const std::string& path) = 0;

    // Creates `path` or empties it, writes all of `bytes` and closes it. With `flush`, waits for
    // the bytes to reach stable storage before closing. Linux creates it, and the folders above,
    // as the user's alone (0600, 0700).
    virtual bool writeFile(const std::string& path, std::string_view bytes, bool flush) = 0;

    // Puts `from` in the place of `to` in one step, replacing `to` if it exists.
    virtual bool replaceFile(const std::string& from, const std::string& to) = 0;

    // Gives the file at `from` the second name `to` (a hard link), replacing a file at `to`.
    virtual bool linkFile(const std::string& from, const std::string& to) = 0;

    // Removes the file at `path`, if there is one.
    virtual void removeFile(const std::string& path) = 0;

    // Keeps the file at `path` and the folder that holds it to the user alone. Linux takes away
    // group's and others' access (0600, 0700), which the umask may have given; on Windows they
    // live in the user's profile and take its access list, so nothing is done.
    virtual void restrictToUser(const std::string& path) = 0;

    // Waits for the folder that holds `path` to reach stable storage, so that a rename in it
    // outlasts a power cut. Linux flushes the folder; Windows does nothing here and leaves the
    // rename to the file system's own journal.
    virtual bool flushFolderOf(const std::string& path) = 0;
};

StateStorage& systemStateStorage();

} // namespace playtally
