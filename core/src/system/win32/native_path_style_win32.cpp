/*
 * Answers the Windows path rules as this build's native path style.
 */
#include "system/program_location.h"

namespace playtally {

const ProgramPathStyle& nativePathStyle() {
    return windowsPathStyle;
}

} // namespace playtally
