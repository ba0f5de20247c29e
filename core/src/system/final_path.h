#pragma once
// Where a folder really lies. A launcher reports the folder it was given, while Windows names a
// running program by the path it ends up at once junctions, symbolic links and substituted or
// mapped drives have been followed; the index keys each game's folder both ways.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace playtally {

// The final path of `folder` in the usual path form; nothing when the folder cannot be opened or
// has no such form.
using FinalPathResolver = std::function<std::optional<std::string>(const std::string& folder)>;

// This machine's resolver (one folder open per call).
std::optional<std::string> systemFinalPath(const std::string& folder);

// A final path as Windows gives it, turned back into the usual form: \\?\D:\Games becomes
// D:\Games and \\?\UNC\server\share becomes \\server\share. Nothing for any other form (a volume
// without a drive letter, \\?\Volume{...}\), which no program path would start with.
std::optional<std::string> ordinaryPathForm(std::string_view finalPath);

} // namespace playtally
