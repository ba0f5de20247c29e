#pragma once
// The folders a Windows path runs through, for creating the missing ones from the top. What names
// a drive, a volume or a network share (C:\, \\server\share, \\?\C:\, \\?\UNC\server\share) is not
// a folder anyone can create: asking Windows to create \\server fails, and a roaming folder
// redirected to a share would then never get its state folder.

#include <string>
#include <string_view>
#include <vector>

namespace playtally {

// Every folder on the way to `folder` below its drive, volume or share, outermost first, each one
// a leading part of `folder` that ends at a separator ("\" or "/") or at its end. Separators in a
// row count as one.
std::vector<std::string> windowsFolderLevels(std::string_view folder);

} // namespace playtally
