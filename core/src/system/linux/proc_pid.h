#pragma once
// The folders of a process table laid out like /proc are named by process id.

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

namespace playtally {

// The process id a /proc entry's name stands for; nothing for the table's other entries.
inline std::optional<std::uint32_t> parsePid(std::string_view name) {
    std::uint32_t pid = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (error != std::errc{} || end != name.data() + name.size())
        return std::nullopt;
    return pid;
}

} // namespace playtally
