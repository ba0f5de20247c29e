#pragma once
// The folders of a process table laid out like /proc are named by process id, and each holds a
// status file with the process's user ids.

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>
#include <system_error>

namespace playtally {

// The process id a /proc entry's name stands for; nothing for the table's other entries.
inline std::optional<std::uint32_t> parsePid(std::string_view name) {
    std::uint32_t pid = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (error != std::errc{} || end != name.data() + name.size())
        return std::nullopt;
    return pid;
}

// The real user id from a /proc status text, whose "Uid:" line holds the real, effective, saved
// and file-system ids; nothing when there is no such line.
inline std::optional<std::uint32_t> realUserId(std::string_view status) {
    constexpr std::string_view kUidLine = "\nUid:";
    const std::size_t line = status.find(kUidLine);
    if (line == std::string_view::npos)
        return std::nullopt;
    std::string_view ids = status.substr(line + kUidLine.size());
    ids.remove_prefix(std::min(ids.find_first_not_of(" \t"), ids.size()));
    std::uint32_t uid = 0;
    const auto [end, error] = std::from_chars(ids.data(), ids.data() + ids.size(), uid);
    if (error != std::errc{} || end == ids.data() + ids.size() || (*end != '\t' && *end != ' '))
        return std::nullopt;
    return uid;
}

} // namespace playtally
