#pragma once

#include <cstdio>
#include <exception>

namespace playtally::bench {

// A benchmark's main: a failure that ends a run early (a file system error, a fleet too large
// for the machine's memory) is printed with its reason and gives exit code 1.
inline int runReportingFailure(int (*run)(int, char**), int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}

} // namespace playtally::bench
