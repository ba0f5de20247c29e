#pragma once
// The program's log: a file a user can send when asking for help, since a Windows GUI program
// has no standard error to show. It holds every line the program writes to standard error and a
// few lines of its own (start, pairing, index builds, failed service calls, quit), each after its
// UTC time. Never a token, a pairing secret or a pairing code.

#include "locking/guarded.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace playtally {

// Big enough for months of ordinary use, small enough to attach to a message.
inline constexpr std::uintmax_t kLogSizeLimit = std::uintmax_t{1024} * 1024;

// Windows: %LOCALAPPDATA%\app.playtally.desktop\playtally.log. Linux:
// $XDG_STATE_HOME/playtally/playtally.log, else ~/.local/state/playtally/playtally.log. Nothing
// when the folder cannot be found.
std::optional<std::filesystem::path> logFilePath();

// The system and its version as the start line names them, e.g. "Linux 6.1.0-18-amd64" or
// "Windows 10.0.19045".
std::string systemDescription();

// One log file. A line that would take the file past `sizeLimit` first renames it to
// <name>.1, replacing the one kept from before, and begins a new file. Every failure is ignored:
// the log must never stop the program.
class LogFile {
public:
    explicit LogFile(std::filesystem::path path, std::uintmax_t sizeLimit = kLogSizeLimit);

    // Appends "<RFC 3339 UTC time of now> <line>\n"; `now` in milliseconds since 1970.
    void write(std::int64_t now, std::string_view line);

private:
    // The file at the path is written to only with this lock held. Taken last: code at any
    // depth logs.
    Guarded<std::filesystem::path, TakenLast> path_;
    std::uintmax_t sizeLimit_;
};

namespace detail {

// Appends `text` to the file at `path`, creating the file and its folders where they are missing:
// on Linux as the user's alone (0600, 0700), and restricted so if they were there already.
void appendToLogFile(const std::filesystem::path& path, std::string_view text);

} // namespace detail

// Sends the process's log lines to `path` from now on; none before this is called, and none for
// nothing.
void openProcessLog(std::optional<std::filesystem::path> path);

// A line of the process's own, to the log only.
void logLine(std::string_view line);

// A line for standard error, written there exactly as it stands, and to the log.
void reportLine(std::string_view line);

} // namespace playtally
