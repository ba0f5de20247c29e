#pragma once
// The program's own files and folders on Linux, kept to the user alone: folders 0700 (as the XDG
// base directory rules ask of the folders they create) and files 0600, whatever the umask, and
// the same for ones found with wider modes. Other users on the machine have no business reading
// the upload queue, the bindings or the log.

#include "platform/linux/unique_fd.h"

#include <string>
#include <string_view>

namespace playtally {

// Takes away group's and others' access to the file or folder at `path`, if it has any. A
// symbolic link, or anything else, is left alone.
void restrictToUser(const std::string& path);

// Creates `folder` and its missing parents as the user's alone, and restricts `folder` itself if
// it was there already. Whether `folder` is a folder now.
bool createUserFolders(const std::string& folder);

// Opens the file at `path` for writing, created as the user's alone and restricted if it was
// there already; `flags` adds O_TRUNC or O_APPEND.
UniqueFd openUserFile(const std::string& path, int flags);

// Writes all of `bytes`, retrying interrupted writes; a write that takes nothing fails.
bool writeAll(int fd, std::string_view bytes);

} // namespace playtally
