// The window's answer to its page's failures, on a clock moved by hand: crashes reloaded until
// the third within a minute, a page that stops answering reloaded after 15 s of reports.

#include "shell/win32/renderer_recovery.h"

#include <gtest/gtest.h>
#include <vector>

namespace playtally::win32 {
namespace {

using namespace std::chrono_literals;
using Action = RendererRecovery::Action;
// A fixed point one hour past the clock's epoch, so every step is an offset from it and no case
// depends on real time.
const RendererRecovery::Clock::time_point kStart{1h};

enum class Event { crash, unresponsive };

struct Step {
    std::chrono::milliseconds at; // since kStart
    Event event;
    // The action the call at that moment must return.
    Action expected;
};

struct Case {
    const char* name;
    std::vector<Step> steps;
};

// Each case is a timeline. Crashes count within less than a minute: crashes at 0, 30 and 60 s all
// reload, since 0 and 60 are a full minute apart, but a third at 89.999 s, 59.999 s after the one
// at 30 s, shows the error. After the error the count restarts. Unresponsive reports reload once
// they have run for 15 s and then start over, so 20 s waits. A gap of 10.001 s between reports
// restarts the run, so the reload comes at 30.001 s. Unresponsive reports never add to the crash
// count.
const Case kCases[] = {
    {"third_crash_within_a_minute_shows_the_error",
     {{0s, Event::crash, Action::reload},
      {1s, Event::crash, Action::reload},
      {59'999ms, Event::crash, Action::showError}}},
    {"a_crash_a_minute_after_the_first_does_not_count_it",
     {{0s, Event::crash, Action::reload},
      {30s, Event::crash, Action::reload},
      {60s, Event::crash, Action::reload},
      {89'999ms, Event::crash, Action::showError}}},
    {"after_the_error_the_count_starts_afresh",
     {{0s, Event::crash, Action::reload},
      {1s, Event::crash, Action::reload},
      {2s, Event::crash, Action::showError},
      {4s, Event::crash, Action::reload},
      {5s, Event::crash, Action::reload},
      {6s, Event::crash, Action::showError}}},
    {"unresponsive_for_15_s_is_reloaded_not_before",
     {{0s, Event::unresponsive, Action::wait},
      {5s, Event::unresponsive, Action::wait},
      {10s, Event::unresponsive, Action::wait},
      {14'999ms, Event::unresponsive, Action::wait},
      {15s, Event::unresponsive, Action::reload},
      {20s, Event::unresponsive, Action::wait}}},
    {"a_silence_between_reports_means_it_answered_and_the_count_starts_again",
     {{0s, Event::unresponsive, Action::wait},
      {5s, Event::unresponsive, Action::wait},
      {15'001ms, Event::unresponsive, Action::wait},
      {20s, Event::unresponsive, Action::wait},
      {25s, Event::unresponsive, Action::wait},
      {30'001ms, Event::unresponsive, Action::reload}}},
    {"unresponsive_reports_are_not_crashes",
     {{0s, Event::crash, Action::reload},
      {1s, Event::unresponsive, Action::wait},
      {6s, Event::unresponsive, Action::wait},
      {11s, Event::unresponsive, Action::wait},
      {16s, Event::unresponsive, Action::reload},
      {17s, Event::crash, Action::reload},
      {80s, Event::crash, Action::reload}}},
};

// Each case gets a fresh RendererRecovery, so state carries only between the steps of one case;
// the traces name the case and the step's milliseconds when a check fails.
TEST(RendererRecovery, answers_each_failure_in_turn) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        RendererRecovery recovery;
        for (const Step& step : c.steps) {
            SCOPED_TRACE(step.at.count());
            const auto now = kStart + step.at;
            switch (step.event) {
            case Event::crash:
                EXPECT_EQ(recovery.crashed(now), step.expected);
                break;
            case Event::unresponsive:
                EXPECT_EQ(recovery.unresponsive(now), step.expected);
                break;
            }
        }
    }
}

} // namespace
} // namespace playtally::win32
