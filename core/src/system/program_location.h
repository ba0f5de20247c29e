#pragma once
// Where a program must live to be offered in "Add Game", and how its path is written. The one
// place where the program list differs between Windows and Linux.

#include <string_view>

namespace playtally {

struct ProgramNameLists;

struct ProgramPathStyle {
    // The separator paths are shown with; a '/' in a reported path becomes this.
    char separator;
    // Whether a path, already through normalizePath, is a program on a local disk outside the
    // operating system's own folders.
    bool (*isUserProgram)(std::string_view normalizedPath);
    // How the launcher and helper names are read on this system.
    const ProgramNameLists* names;
};

// c:\... on a drive, but not under \windows of any drive.
extern const ProgramPathStyle windowsPathStyle;
// Absolute, but not under /usr, /bin, /sbin or /lib*, whether of this system or of a Flatpak
// or Snap runtime, nor in a Wine prefix's Windows folder.
extern const ProgramPathStyle linuxPathStyle;

// This operating system's style.
const ProgramPathStyle& nativePathStyle();

} // namespace playtally
