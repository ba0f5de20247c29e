// Prints the longest time the program's own event loop did not turn while a tick uploads 1000
// queued sessions to a service that takes a while over each batch of 50 (see slow_service_run.h),
// and how long Quit took once clicked during the next such tick.
//
//   slow_service_loop_bench [milliseconds per upload, 1000 when not given]

#include "bench/bench_main.h"
#include "slow_service_run.h"

#include <cstdio>
#include <stdexcept>
#include <string>

using namespace playtally::test_support;

namespace {

int run(int argc, char** argv) {
    const std::chrono::milliseconds perUpload{argc > 1 ? std::stoi(argv[1]) : 1000};
    const SlowServiceRun result = runAgainstSlowService(perUpload);
    if (!result.failure.empty())
        throw std::runtime_error(result.failure);
    const auto ms = [](auto duration) {
        return std::chrono::duration<double, std::milli>(duration).count();
    };
    std::printf("slow_service_loop: %d queued sessions, %lld ms per upload of 50: longest loop "
                "stall %.1f ms over %ld turns; quit took %.0f ms, exit code %d\n",
                kWeekOfSessions, static_cast<long long>(perUpload.count()), ms(result.longestStall),
                result.turnsDuringTick, ms(result.quitTook), result.exitCode);
    return result.exitCode;
}

} // namespace

int main(int argc, char** argv) {
    return playtally::bench::runReportingFailure(run, argc, argv);
}
