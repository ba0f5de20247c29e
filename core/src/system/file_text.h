#pragma once
// Files and folders named by UTF-8 text, the same way on every platform: the readers take folder
// names as text (from the registry, the environment or a launcher's files) and hand file names
// on as text.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace playtally {

// `left` + `right`, with the platform's separator between them unless `left` already ends with
// one (or is empty).
std::string joinPath(std::string_view left, std::string_view right);

// The platform path for UTF-8 text (converted through UTF-16 on Windows, bytes as they are
// elsewhere).
std::filesystem::path pathFromText(std::string_view text);

// `path` as UTF-8 text, with U+FFFD for anything that is not valid Unicode.
std::string pathText(const std::filesystem::path& path);

// The file-name part of `path` as UTF-8 text (see pathText).
std::string fileNameText(const std::filesystem::path& path);

// `path` with every symbolic link and "." or ".." resolved, so that two spellings of one place
// (/home and /var/home, say) compare equal; the text as given when it cannot be resolved.
std::string resolvedPath(std::string_view path);

// Files past this size are not launcher data (manifests are a few kilobytes); reading one would
// only cost memory.
inline constexpr std::uintmax_t kMaxDataFileBytes = std::uintmax_t{16} * 1024 * 1024;

// The whole file as text; nothing when it cannot be read, is larger than kMaxDataFileBytes or is
// not valid UTF-8.
std::optional<std::string> readTextFile(const std::filesystem::path& path);

// Calls `visit` with the full path of each regular file directly in `folder`, in the order the
// platform lists them. False when the folder cannot be listed at all; an entry that cannot be
// examined is skipped, and a listing that breaks off part way ends there.
bool forEachFile(std::string_view folder,
                 const std::function<void(const std::filesystem::path&)>& visit);

} // namespace playtally
