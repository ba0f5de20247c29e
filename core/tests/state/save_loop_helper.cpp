// Saves the state file in a tight loop until killed; the kill test's victim. Alternates two
// states of very different sizes, so that a torn write could not pass for a complete one, and
// says so on standard output as it starts.

#include "save_loop_states.h"
#include "state/state_file.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        return 2;
    }
    const std::string path = argv[1];
    const playtally::State small = playtally::test_support::killTestState(false);
    const playtally::State large = playtally::test_support::killTestState(true);
    std::fputc('R', stdout);
    std::fflush(stdout);
    for (bool useLarge = true;; useLarge = !useLarge) {
        playtally::saveState(path, useLarge ? large : small);
    }
}
