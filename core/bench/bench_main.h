#pragma once

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string_view>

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

// The number of runs a benchmark was given as its first argument, or its default without one.
// Anything but a whole number of at least 1 ends the benchmark with exit code 2.
inline int runsArgument(int argc, char** argv, int fallback) {
    if (argc < 2) {
        return fallback;
    }
    const std::string_view text = argv[1];
    int runs = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), runs);
    if (error != std::errc{} || end != text.data() + text.size() || runs < 1) {
        std::fprintf(stderr, "usage: %s [runs, at least 1]\n", argv[0]);
        std::exit(2);
    }
    return runs;
}

} // namespace playtally::bench
