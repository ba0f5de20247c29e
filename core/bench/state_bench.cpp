// Prints the median time of encoding, decoding and saving a full tracker state: the state file
// is written on every tick while a game runs and read once at start-up.
//
// Usage: state_bench [runs]   (default 101)

#include "bench_main.h"
#include "state/state_file.h"
#include "state/state_json.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using playtally::Instant;
using playtally::State;

std::string hexId(std::size_t n) {
    char buffer[33];
    std::snprintf(buffer, sizeof buffer, "%032zx", n * 2654435761U);
    return buffer;
}

// As large as the state gets: the queue and recent lists at their limits and a big catalog.
State fullState() {
    using namespace playtally;
    const Instant now = 1'700'000'000'000;
    State state;
    for (std::size_t i = 0; i < 3; ++i) {
        state.tracker.open.push_back(
            OpenSession{hexId(i), GameKey{Store::steam, std::to_string(400 + i)},
                        "Open Game " + std::to_string(i), now - 600'000, now, true});
    }
    state.tracker.lastTick = now;
    for (std::size_t i = 0; i < 1000; ++i) {
        state.queue.push_back(FinishedSession{
            hexId(1000 + i), GameKey{Store::steam, std::to_string(10'000 + i)},
            "Queued Game Number " + std::to_string(i), now - 86'400'000 + static_cast<Instant>(i),
            now - 3'600'000 + static_cast<Instant>(i)});
    }
    for (std::size_t i = 0; i < 500; ++i) {
        state.recent.push_back(
            RecentSession{hexId(5000 + i), "Recent Game Caf\xC3\xA9 " + std::to_string(i),
                          now - 7'200'000, now - 3'600'000, RecentStatus::logged});
    }
    for (std::size_t i = 0; i < 50; ++i) {
        state.notTracked.push_back(NotTracked{GameKey{Store::epic, "epic-" + std::to_string(i)},
                                              "Not Tracked " + std::to_string(i)});
    }
    state.pause = Pause::Until{now + 3'600'000};
    state.known.version = 12;
    for (std::uint64_t i = 0; i < 5000; ++i) {
        const std::string n = std::to_string(i);
        state.known.games.push_back(KnownGame{100'000 + i,
                                              "Known Game Title " + n,
                                              {"game" + n + ".exe", "game" + n + "-launcher.exe"}});
    }
    state.known.fetchedAt = now - 3'600'000;
    for (std::size_t i = 0; i < 200; ++i) {
        state.binds.push_back(
            Bind{"C:\\Program Files\\Some Publisher\\Game " + std::to_string(i) + "\\bin\\game.exe",
                 2'000 + i, "Bound Game " + std::to_string(i),
                 "https://images.igdb.com/igdb/image/upload/t_cover_big/co" + std::to_string(i) +
                     ".jpg"});
    }
    return state;
}

double median(std::vector<double> values) {
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// Elapsed time, and processor time of this process: on a busy machine the first also counts
// the time other programs had the processor, the second does not (but misses waits for I/O).
struct Figures {
    double wallMs;
    double cpuMs;
};

template <class Body> Figures measure(int runs, Body body) {
    std::vector<double> wall;
    std::vector<double> cpu;
    for (int i = 0; i < runs; ++i) {
        const std::clock_t cpuStart = std::clock();
        const auto start = std::chrono::steady_clock::now();
        body();
        const auto stop = std::chrono::steady_clock::now();
        const std::clock_t cpuStop = std::clock();
        wall.push_back(std::chrono::duration<double, std::milli>(stop - start).count());
        cpu.push_back(1000.0 * static_cast<double>(cpuStop - cpuStart) / CLOCKS_PER_SEC);
    }
    return {median(std::move(wall)), median(std::move(cpu))};
}

void print(const char* what, Figures figures, const char* goal) {
    std::printf("%-20s %8.3f ms elapsed %8.3f ms processor  %s\n", what, figures.wallMs,
                figures.cpuMs, goal);
}

int run(int argc, char** argv) {
    const int runs = playtally::bench::runsArgument(argc, argv, 101);
    const State state = fullState();
    const std::string bytes = playtally::encode(state);
    if (playtally::decode(bytes) != state) {
        std::fprintf(stderr, "the full state does not read back\n");
        return 1;
    }

    const auto folder =
        std::filesystem::temp_directory_path() /
        ("playtally-state-bench-" +
         std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    playtally::StateFile file{(folder / "state.json").string()};
    auto& storage = playtally::systemStateStorage();
    bool saved = true;

    std::size_t sink = 0;
    const Figures encodeMs = measure(runs, [&] { sink += playtally::encode(state).size(); });
    const Figures decodeMs = measure(runs, [&] { sink += playtally::decode(bytes)->queue.size(); });
    const Figures saveFlushMs = measure(runs, [&] {
        saved =
            playtally::detail::saveStateWith(file, state, storage, {.flushToDisk = true}) && saved;
    });
    const Figures saveNoFlushMs = measure(runs, [&] {
        saved =
            playtally::detail::saveStateWith(file, state, storage, {.flushToDisk = false}) && saved;
    });
    std::filesystem::remove_all(folder);

    std::printf("full state: %zu bytes, %zu queued, %zu recent, %zu not tracked, %zu known games, "
                "%zu binds; median of %d runs\n",
                bytes.size(), state.queue.size(), state.recent.size(), state.notTracked.size(),
                state.known.games.size(), state.binds.size(), runs);
    print("encode", encodeMs, "(goal <= 3 ms)");
    print("decode", decodeMs, "(goal <= 5 ms)");
    print("saveState, flush", saveFlushMs, "");
    print("saveState, no flush", saveNoFlushMs, "(goal <= 2 ms)");
    return saved && sink > 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    return playtally::bench::runReportingFailure(run, argc, argv);
}
