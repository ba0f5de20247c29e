// The bind rule of the system this build is for.

#include "system/bindable_path.h"

namespace playtally {

bool isBindablePath(std::string_view trimmedPath) {
    return isBindableWindowsPath(trimmedPath);
}

} // namespace playtally
