// Prints median times of the process snapshot on this machine: warm (every path cached, as on
// each tracker tick) and cold (a new scanner, as for each "Add Game" request, with and without
// the window list); and of one tick's steady-state scan and match through the in-memory source
// against a large catalog, with the per-tick refresh of the matcher's maps beside it.
//
// Usage: process_scan_bench [runs]   (default 101)

#include "bench_main.h"
#include "fake_process_source.h"
#include "system/play_matcher.h"
#include "system/process_snapshot.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

using namespace playtally;
using Clock = std::chrono::steady_clock;

// Wall time and this thread's CPU time, in microseconds. On a busy machine the wall time also
// counts the waits for a CPU; the CPU time does not.
struct Figure {
    double wall;
    double cpu;
};

double cpuMicros() {
    return std::chrono::duration<double, std::micro>(
               std::chrono::nanoseconds(static_cast<std::int64_t>(std::clock()) *
                                        (1'000'000'000 / CLOCKS_PER_SEC)))
        .count();
}

double median(std::vector<double> values) {
    std::ranges::nth_element(values,
                             values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2));
    return values[values.size() / 2];
}

template <typename Step> Figure medianMicros(int runs, Step step) {
    std::vector<double> wall;
    std::vector<double> cpu;
    for (int i = 0; i < runs; ++i) {
        const double cpuStart = cpuMicros();
        const auto start = Clock::now();
        step();
        wall.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        cpu.push_back(cpuMicros() - cpuStart);
    }
    return {median(std::move(wall)), median(std::move(cpu))};
}

void print(const char* what, Figure figure) {
    std::printf("  %-36s %10.1f us wall %10.1f us cpu\n", what, figure.wall, figure.cpu);
}

// The programs of a scan; a failed scan ends the benchmark, whose figures would mean nothing.
std::vector<RunningProcess> scanned(ProcessScanner& scanner, bool withWindows) {
    ProcessScan scan = scanner.scan(withWindows);
    if (!scan) {
        std::fprintf(stderr, "the process list could not be taken: %s\n", scan.error().c_str());
        std::exit(1);
    }
    return std::move(*scan);
}

void realScans(int runs) {
    std::size_t count = 0;
    const Figure cold = medianMicros(runs, [&] {
        ProcessScanner scanner;
        count = scanned(scanner, false).size();
    });
    const Figure coldWithWindows = medianMicros(runs, [] {
        ProcessScanner scanner;
        scanned(scanner, true);
    });
    ProcessScanner warmScanner;
    scanned(warmScanner, false);
    const Figure warm = medianMicros(runs, [&] { scanned(warmScanner, false); });
    std::printf("this machine, %zu processes:\n", count);
    print("warm scan (paths cached)", warm);
    print("cold scan (new scanner)", cold);
    print("cold scan with the window list", coldWithWindows);
}

constexpr int kProcesses = 300;
constexpr int kIndexEntries = 2000;
constexpr int kKnownExecutables = 5000;
constexpr int kBinds = 50;

std::string n(int i) {
    return std::to_string(i);
}

void steadyTick(int runs) {
    test_support::FakeProcessSource source;
    source.processes = std::vector<test_support::FakeProcess>{};
    for (int i = 0; i < kProcesses; ++i) {
        std::string path;
        if (i % 10 == 0) // a few games from the launchers' libraries
            path = R"(D:\SteamLibrary\steamapps\common\Game )" + n(i * 6) + R"(\bin\game.exe)";
        else
            path = R"(C:\Program Files\Vendor )" + n(i) + R"(\Product\app)" + n(i) + ".exe";
        source.processes->emplace_back(1000 + i, "app" + n(i) + ".exe", path);
    }

    std::vector<InstalledGame> records;
    records.reserve(kIndexEntries);
    for (int i = 0; i < kIndexEntries; ++i) {
        records.push_back({{Store::steam, n(i)},
                           "Game " + n(i),
                           R"(D:\SteamLibrary\steamapps\common\Game )" + n(i)});
    }
    GameCatalog catalog;
    replaceInstalled(catalog, InstalledGameIndex::build(std::move(records)));
    State state;
    for (int i = 0; i < kKnownExecutables / 2; ++i) {
        state.known.games.push_back({static_cast<std::uint64_t>(i),
                                     "Known " + n(i),
                                     {"known" + n(i) + ".exe", "Known" + n(i) + "-Win64.exe"}});
    }
    for (int i = 0; i < kBinds; ++i)
        state.binds.push_back({R"(E:\Bound\Game )" + n(i) + R"(\game.exe)",
                               static_cast<std::uint64_t>(i),
                               "Bound " + n(i),
                               {}});
    refreshMaps(catalog, state);

    ProcessScanner scanner(source);
    scanned(scanner, false);
    std::size_t matched = 0;
    const Figure tick = medianMicros(
        runs, [&] { matched = matchRunning(catalog, scanned(scanner, false)).size(); });
    const Figure scanOnly = medianMicros(runs, [&] { scanned(scanner, false); });
    const std::vector<RunningProcess> processes = scanned(scanner, false);
    const Figure matchOnly = medianMicros(runs, [&] { matchRunning(catalog, processes); });
    const Figure refresh = medianMicros(runs, [&] { refreshMaps(catalog, state); });
    std::printf("in-memory source, %d processes (all cached), %d index entries, %d known "
                "executables, %d binds:\n",
                kProcesses, kIndexEntries, kKnownExecutables, kBinds);
    std::printf("  (%zu games matched)\n", matched);
    print("scan + match", tick);
    print("  of which the scan", scanOnly);
    print("  of which the match", matchOnly);
    print("refreshMaps", refresh);
}

} // namespace

int main(int argc, char** argv) {
    const int runs = playtally::bench::runsArgument(argc, argv, 101);
    std::printf("median of %d runs\n", runs);
    realScans(runs);
    steadyTick(runs);
    return 0;
}
