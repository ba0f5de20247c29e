#pragma once
// The one record from which the tray and the window draw everything they show. Built fresh for
// every publication and sent to the page as compact JSON.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace playtally {

struct PairingView {
    std::string state = "idle"; // "idle", "starting", "waiting", "expired" or "failed"
    std::optional<std::string> code;
    std::int64_t secondsLeft = 0;
    bool offline = false;
    std::optional<std::string> message;

    bool operator==(const PairingView&) const = default;
};

struct PlayingEntry {
    std::string title;
    std::int64_t startedAt = 0;
    bool operator==(const PlayingEntry&) const = default;
};

struct TodayEntry {
    std::string title;
    std::int64_t minutes = 0;
    std::string status; // "queued", "logged", "notTracked" or "refused"
    bool operator==(const TodayEntry&) const = default;
};

struct BindEntry {
    std::string path;
    std::string program;
    std::string title;
    std::optional<std::string> coverUrl;
    bool operator==(const BindEntry&) const = default;
};

struct StatusSnapshot {
    bool paired = false;
    std::string apiBase;
    PairingView pairing;
    std::vector<PlayingEntry> playing;
    std::vector<TodayEntry> today;
    std::vector<std::string> notTracked;
    std::vector<BindEntry> binds;
    std::uint64_t knownGames = 0;
    std::string pause = "off"; // "off", "until" or "indefinite"
    std::optional<std::int64_t> pausedUntil;
    std::uint64_t queued = 0;
    std::uint64_t gamesIndexed = 0;
    bool startAtLogin = false;
    // "Don't count time away": on as the user sees it, and why it cannot be, when it cannot.
    bool dontCountAway = false;
    std::optional<std::string> awayUnavailable;
    std::int64_t now = 0;

    bool operator==(const StatusSnapshot&) const = default;
};

// Compact JSON, members in the order the page expects, absent values as null.
std::string toJson(const StatusSnapshot& status);

// The file name shown for a bound program: the text after the last "\" or "/", the whole path
// when it has neither, empty when the path ends with a separator.
std::string programName(const std::string& path);

} // namespace playtally
