#pragma once
// The running programs that "Add Game" offers to bind to a game: those with a main window that
// are not already recognised as a game and are not system programs, launchers or helpers.

#include "locking/guarded.h"
#include "system/play_matcher.h"
#include "system/process_source.h"
#include "system/program_location.h"

#include <string>
#include <vector>

namespace playtally {

struct ProgramChoice {
    // The path as the process snapshot reported it, trimmed, '/' written as the native separator.
    std::string path;
    // The file-name part of `path` without a final ".exe" or ".EXE".
    std::string name;

    friend bool operator==(const ProgramChoice&, const ProgramChoice&) = default;
};

// Takes a fresh snapshot with window information from `source`, then filters it holding the
// catalog's lock (alone) and returns the choices sorted by name, ignoring case.
std::vector<ProgramChoice> listPrograms(Guarded<GameCatalog>& catalog, ProcessSource& source,
                                        const ProgramPathStyle& style = nativePathStyle());

// The same over this machine's processes.
std::vector<ProgramChoice> listPrograms(Guarded<GameCatalog>& catalog);

} // namespace playtally
