// How this system's programs are judged: where a program may live to be offered, and how the
// name lists read.

#include "system/program_location.h"
#include "system/program_names.h"

namespace playtally {

const ProgramPathStyle& nativePathStyle() {
    return linuxPathStyle;
}

const ProgramNameLists& nativeNameLists() {
    return linuxNameLists;
}

} // namespace playtally
