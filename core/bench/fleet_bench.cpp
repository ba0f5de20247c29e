// How much the service carries from a fleet of PCs running the program's own sync scheduler:
// calls per second by kind (heartbeat, upload, known games) over simulated time, for a steady
// day, two outages, an hour of a service that never answers, a half-busy service, a Monday
// morning on which every PC starts within five minutes, and the known-games refresh a day after
// that morning. Prints each scenario's peak, the steady rate and their ratio, and optionally
// writes the rates over time as CSV for a plot.
// Every PC runs the real `tick` and `serviceSync` on a simulated clock; calls take no time,
// except at a silent service, where each one waits out the program's 20-second limit.
//
// Usage: fleet_bench PCS [--csv FILE] [--bin SECONDS] [--only SCENARIO] [--spread on|off]
//   (PCS e.g. 10000 or 100000; rates are averaged over bins of SECONDS, default 10; "--spread
//   off" runs the sync's rules without their random waits, as they were before them)

#include "bench/bench_main.h"
#include "bench/fleet.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace playtally;
using namespace playtally::bench;

constexpr Instant kMinute = 60'000;
constexpr Instant kHour = 60 * kMinute;
// Monday 14 December 2026, 08:00 UTC: only the "today" view would care.
constexpr Instant kMondayMorning = 1'797'235'200'000;

// A stretch of a scenario whose peak is reported on its own, relative to the scenario's start.
struct Window {
    std::string_view name;
    Instant from = 0;
    Instant until = 0;
};

struct Scenario {
    std::string_view name;
    Instant length;
    Instant startsWithin;
    Instant fetchedBefore;
    Instant fetchedSpread;
    // Relative to the scenario's start.
    Disturbance disturbance;
    // Those with an empty name are unused.
    std::array<Window, 3> windows;
};

// The fleet "already running" starts within two tick periods so that its heartbeats fall on
// either half of each minute, and has lists fetched at random moments of the past day. On
// Monday morning every PC starts within five minutes with a list from Friday afternoon.
constexpr Instant kRunning = 2 * kTickPeriod;
constexpr Instant kDay = 24 * kHour;
constexpr Instant kMonday = 5 * kMinute;
constexpr Instant kSinceFriday = 64 * kHour;
using Fault = Disturbance::Kind;

// Peaks of an already running fleet are looked for after its first heartbeats have gone out.
constexpr Instant kWarmUp = 5 * kMinute;
constexpr Instant kTrouble = 30 * kMinute;
constexpr Instant kHourLater = kTrouble + kHour;
constexpr Instant kTenMinutesLater = kTrouble + 10 * kMinute;
constexpr Instant kSettling = 5 * kMinute;

// An already running fleet whose service is in trouble from half an hour in until `until`,
// watched until its load has settled: the trouble, its first five minutes after, and the rest.
constexpr Scenario troubled(std::string_view name, Fault fault, Instant until) {
    const Instant length = until + 90 * kMinute;
    return Scenario{name,
                    length,
                    kRunning,
                    0,
                    kDay,
                    {fault, kTrouble, until},
                    {{{"up to its end", kWarmUp, until},
                      {"its end", until, until + kSettling},
                      {"after that", until + kSettling, length}}}};
}

// The first is the steady state that the others are compared with.
constexpr std::array<Scenario, 7> kScenarios{{
    {"steady", 2 * kHour, kRunning, 0, kDay, {}, {{{"steady", kWarmUp, 2 * kHour}}}},
    troubled("outage-1h", Fault::down, kHourLater),
    troubled("outage-10min", Fault::down, kTenMinutesLater),
    troubled("silent-1h", Fault::silent, kHourLater),
    troubled("half-busy-1h", Fault::halfBusy, kHourLater),
    {"monday-morning", 2 * kHour, kMonday, kSinceFriday, 0, {}, {{{"morning", 0, 2 * kHour}}}},
    {"next-day",
     kDay + 30 * kMinute,
     kMonday,
     kSinceFriday,
     0,
     {},
     {{{"day", kHour, kDay - kHour}, {"next morning", kDay - kHour, kDay + 30 * kMinute}}}},
}};

constexpr std::array<std::string_view, kDeviceCalls> kKindNames{"heartbeat", "upload",
                                                                "known-games"};

struct Options {
    std::size_t pcs = 0;
    std::optional<std::string> csv;
    std::size_t binSeconds = 10;
    std::optional<std::string> only;
    bool spread = true;
};

// Calls per second of one kind, averaged over bins of equal width.
using Rates = std::vector<double>;

struct Outcome {
    std::array<Rates, kDeviceCalls> rates;
    Rates total;
    std::uint64_t calls = 0;
    std::uint64_t failed = 0;
    std::uint64_t unauthorized = 0;
    double elapsedSeconds = 0;
    double processorSeconds = 0;
};

Rates binned(const std::vector<std::uint32_t>& perSecond, std::size_t width) {
    Rates rates;
    for (std::size_t from = 0; from + width <= perSecond.size(); from += width) {
        std::uint64_t sum = 0;
        for (std::size_t s = from; s < from + width; ++s) {
            sum += perSecond[s];
        }
        rates.push_back(static_cast<double>(sum) / static_cast<double>(width));
    }
    return rates;
}

Outcome runScenario(const Scenario& scenario, const Options& options) {
    const Instant start = kMondayMorning;
    const Instant end = start + scenario.length;
    Disturbance disturbance = scenario.disturbance;
    disturbance.from += start;
    disturbance.until += start;

    const std::clock_t processorStart = std::clock();
    const auto elapsedStart = std::chrono::steady_clock::now();
    Fleet fleet(FleetPlan{options.pcs, start, scenario.startsWithin, scenario.fetchedBefore,
                          scenario.fetchedSpread, 1, options.spread});
    auto service = std::make_shared<FleetService>(start, end, disturbance);
    const ServiceClient client("https://service.fleet.invalid", "fleet-device-token", service);
    fleet.run(end, *service, client);
    const auto elapsed = std::chrono::steady_clock::now() - elapsedStart;

    Outcome outcome;
    outcome.elapsedSeconds = std::chrono::duration<double>(elapsed).count();
    outcome.processorSeconds = static_cast<double>(std::clock() - processorStart) / CLOCKS_PER_SEC;
    for (std::size_t kind = 0; kind < kDeviceCalls; ++kind) {
        const auto& perSecond = service->perSecond(static_cast<DeviceCall>(kind));
        for (const std::uint32_t n : perSecond) {
            outcome.calls += n;
        }
        outcome.rates[kind] = binned(perSecond, options.binSeconds);
    }
    outcome.total.assign(outcome.rates[0].size(), 0.0);
    for (const Rates& rates : outcome.rates) {
        std::transform(rates.begin(), rates.end(), outcome.total.begin(), outcome.total.begin(),
                       [](double a, double b) { return a + b; });
    }
    outcome.failed = service->failedCalls();
    outcome.unauthorized = fleet.unauthorizedTicks();
    return outcome;
}

// The bins that lie wholly inside a window.
struct Bins {
    std::size_t from = 0;
    std::size_t until = 0;
};

Bins binsOf(const Window& window, const Options& options, std::size_t count) {
    const auto width = static_cast<Instant>(options.binSeconds) * 1000;
    return Bins{static_cast<std::size_t>((window.from + width - 1) / width),
                std::min(count, static_cast<std::size_t>(window.until / width))};
}

double meanOver(const Rates& rates, Bins bins) {
    double sum = 0;
    for (std::size_t i = bins.from; i < bins.until; ++i) {
        sum += rates[i];
    }
    return bins.until > bins.from ? sum / static_cast<double>(bins.until - bins.from) : 0.0;
}

std::string clockText(std::size_t seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%zu:%02zu:%02zu", seconds / 3600, seconds / 60 % 60,
                  seconds % 60);
    return text;
}

// One row: the steady rate of the kind, the window's mean and highest bin and when that began,
// the peak's ratio to the steady rate, and steady and peak scaled linearly to a million PCs.
void printRow(std::string_view kind, const Rates& rates, Bins bins, double steady,
              const Options& options) {
    const auto first = rates.begin() + static_cast<std::ptrdiff_t>(bins.from);
    const auto peak =
        std::max_element(first, rates.begin() + static_cast<std::ptrdiff_t>(bins.until));
    const auto bin = static_cast<std::size_t>(peak - rates.begin());
    const double ratio = steady > 0 ? *peak / steady : 0.0;
    const double perMillion = 1e6 / static_cast<double>(options.pcs);
    std::printf("    %-12s %9.2f %9.2f %9.2f %9s %7.2f %3s %11.1f %11.1f\n",
                std::string(kind).c_str(), steady, meanOver(rates, bins), *peak,
                clockText(bin * options.binSeconds).c_str(), ratio, ratio > 1.5 ? "*" : "",
                steady * perMillion, *peak * perMillion);
}

void printScenario(const Scenario& scenario, const Outcome& outcome,
                   const std::array<double, kDeviceCalls + 1>& steady, const Options& options) {
    std::printf("%s, %zu PCs: %llu calls (%llu failed, %llu ticks unauthorized); "
                "run %.1f s elapsed, %.1f s processor\n",
                std::string(scenario.name).c_str(), options.pcs,
                static_cast<unsigned long long>(outcome.calls),
                static_cast<unsigned long long>(outcome.failed),
                static_cast<unsigned long long>(outcome.unauthorized), outcome.elapsedSeconds,
                outcome.processorSeconds);
    for (const Window& window : scenario.windows) {
        if (window.name.empty()) {
            continue;
        }
        const Bins bins = binsOf(window, options, outcome.total.size());
        std::printf("  %s (%s to %s)\n", std::string(window.name).c_str(),
                    clockText(static_cast<std::size_t>(window.from / 1000)).c_str(),
                    clockText(static_cast<std::size_t>(window.until / 1000)).c_str());
        std::printf("    %-12s %9s %9s %9s %9s %7s %3s %11s %11s\n", "kind", "steady/s", "mean/s",
                    "peak/s", "peak at", "ratio", ">1.5", "steady@1M", "peak@1M");
        for (std::size_t kind = 0; kind < kDeviceCalls; ++kind) {
            printRow(kKindNames[kind], outcome.rates[kind], bins, steady[kind], options);
        }
        printRow("all", outcome.total, bins, steady[kDeviceCalls], options);
    }
}

void writeCsv(std::FILE* csv, const Scenario& scenario, const Outcome& outcome,
              const Options& options) {
    for (std::size_t bin = 0; bin < outcome.total.size(); ++bin) {
        std::fprintf(csv, "%s,%zu,%zu,%.2f,%.2f,%.2f\n", std::string(scenario.name).c_str(),
                     options.pcs, bin * options.binSeconds, outcome.rates[0][bin],
                     outcome.rates[1][bin], outcome.rates[2][bin]);
    }
}

std::optional<Options> parse(int argc, char** argv) {
    if (argc < 2) {
        return std::nullopt;
    }
    Options options;
    options.pcs = std::strtoull(argv[1], nullptr, 10);
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string_view flag = argv[i];
        if (flag == "--csv") {
            options.csv = argv[i + 1];
        } else if (flag == "--bin") {
            options.binSeconds = std::strtoull(argv[i + 1], nullptr, 10);
        } else if (flag == "--only") {
            options.only = argv[i + 1];
        } else if (flag == "--spread" && (argv[i + 1] == std::string_view("on") ||
                                          argv[i + 1] == std::string_view("off"))) {
            options.spread = argv[i + 1] == std::string_view("on");
        } else {
            return std::nullopt;
        }
    }
    if (options.pcs == 0 || options.binSeconds == 0 || argc % 2 != 0) {
        return std::nullopt;
    }
    return options;
}

int run(int argc, char** argv) {
    const std::optional<Options> options = parse(argc, argv);
    if (!options) {
        std::fprintf(stderr, "usage: fleet_bench PCS [--csv FILE] [--bin SECONDS] "
                             "[--only SCENARIO] [--spread on|off]\n");
        return 2;
    }
    std::FILE* csv = options->csv ? std::fopen(options->csv->c_str(), "w") : nullptr;
    if (options->csv && csv == nullptr) {
        std::fprintf(stderr, "can't write %s\n", options->csv->c_str());
        return 1;
    }
    if (csv != nullptr) {
        std::fprintf(csv, "scenario,pcs,second,heartbeat,upload,known_games\n");
    }
    std::printf("rates in calls per second over %zu-second bins of simulated time, from the "
                "scenario's start; \"*\": peak above 1.5 x steady\n\n",
                options->binSeconds);
    std::array<double, kDeviceCalls + 1> steady{};
    for (const Scenario& scenario : kScenarios) {
        const bool isSteady = scenario.name == kScenarios[0].name;
        if (!isSteady && options->only && *options->only != scenario.name) {
            continue;
        }
        const Outcome outcome = runScenario(scenario, *options);
        if (isSteady) {
            const Bins bins = binsOf(scenario.windows[0], *options, outcome.total.size());
            for (std::size_t kind = 0; kind < kDeviceCalls; ++kind) {
                steady[kind] = meanOver(outcome.rates[kind], bins);
            }
            steady[kDeviceCalls] = meanOver(outcome.total, bins);
        }
        printScenario(scenario, outcome, steady, *options);
        std::fflush(stdout);
        if (csv != nullptr) {
            writeCsv(csv, scenario, outcome, *options);
        }
    }
    return csv != nullptr && std::fclose(csv) != 0 ? 1 : 0;
}

} // namespace

int main(int argc, char** argv) {
    return playtally::bench::runReportingFailure(run, argc, argv);
}
