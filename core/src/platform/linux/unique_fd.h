#pragma once
// Owners for the POSIX handles: file descriptors and open directories.

#include "platform/unique.h"

#include <dirent.h>
#include <unistd.h>

namespace playtally {

inline bool closeFd(int fd) {
    return ::close(fd) == 0;
}
inline void closeDir(DIR* dir) {
    ::closedir(dir);
}

using UniqueFd = Unique<int, closeFd, -1>;
using UniqueDir = Unique<DIR*, closeDir>;

} // namespace playtally
