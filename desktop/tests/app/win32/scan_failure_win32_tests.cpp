// The tracker on this PC's real process list, read through a kernel query that the test makes
// fail for a while: a game's session outlives the failed scans, and the log tells the failure
// once, in the source's own words, and once more when listing works again.

#include "../app_harness.h"
#include "platform/log.h"
#include "state/temp_folder.h"
#include "system/win32/process_source_win32.h"
#include "system/win32/running_probe.h"

#include <windows.h>

#include <atomic>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>
#include <winternl.h>

namespace playtally::test_support {
namespace {

using Json = nlohmann::json;
constexpr Instant kTick = 30'000;
constexpr LONG kAccessDenied = static_cast<LONG>(0xC0000022);
constexpr LONG kLengthMismatch = static_cast<LONG>(0xC0000004);

// How the process list call fails while the test says so.
struct FailureCase {
    const char* name;
    // The answer the list call gets, and the size it is told the list needs.
    LONG status;
    ULONG claimedBytes;
    // The source's reason, as the log must carry it.
    const char* reason;
};

const FailureCase kFailures[] = {
    {"refused", kAccessDenied, 0, "NtQuerySystemInformation failed: status 0xC0000022"},
    // A list that keeps growing past every buffer offered.
    {"never_fits", kLengthMismatch, 0x7FFFFFFF,
     "NtQuerySystemInformation: the process list did not fit in "},
};

// ntdll's query, except that the process list call answers the case's failure while `failing`.
win32::SystemInformationQuery failingOnDemand(const FailureCase& failure,
                                              const std::shared_ptr<std::atomic<bool>>& failing) {
    return [failure, failing, real = win32::ntdllSystemInformationQuery()](
               ULONG kind, void* buffer, ULONG bytes, ULONG* needed) {
        if (kind != static_cast<ULONG>(SystemProcessInformation) || !*failing)
            return real(kind, buffer, bytes, needed);
        *needed = failure.claimedBytes;
        return failure.status;
    };
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t found = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++found;
    return found;
}

// The process log goes to `file` while this lives.
class LogTo {
public:
    explicit LogTo(const std::filesystem::path& file) { openProcessLog(file); }
    ~LogTo() { openProcessLog(std::nullopt); }
    LogTo(const LogTo&) = delete;
    LogTo& operator=(const LogTo&) = delete;
};

class ScanFailureWin32 : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ScanFailureWin32, the_session_of_a_running_game_outlives_failed_scans_logged_once) {
    TempFolder temp;
    const std::filesystem::path gameFolder = temp.path() / L"Games" / L"Probe";
    ProbeChild game(gameFolder);
    ASSERT_TRUE(game.running());
    const auto logFile = temp.path() / "playtally.log";
    const LogTo logging(logFile);

    AppHarness h;
    h.games = {InstalledGame{{Store::steam, "1145360"}, "Probe Game", utf8(gameFolder)}};
    const auto failing = std::make_shared<std::atomic<bool>>(false);
    AppServices services = h.services();
    services.makeProcessSource = [this, failing] {
        return makeSystemProcessSource(failingOnDemand(GetParam(), failing));
    };
    h.pair();
    ASSERT_TRUE(setupApp(h.app, h.shell, services));

    // Three scans that work, three that fail (two minutes without a sighting, inside the gap),
    // three that work.
    const std::vector<bool> listingFails = {false, false, false, true, true,
                                            true,  false, false, false};
    std::optional<OpenSession> first;
    Instant lastSighting = 0;
    for (std::size_t i = 0; i < listingFails.size(); ++i) {
        *failing = listingFails[i];
        const Instant now = kStart + static_cast<Instant>(i) * kTick;
        h.tickAt(now);
        if (!listingFails[i])
            lastSighting = now;
        const auto open = h.published().tracker.open;
        ASSERT_EQ(open.size(), 1u) << "at tick " << i;
        if (!first)
            first = open[0];
        EXPECT_EQ(open[0].clientSessionId, first->clientSessionId) << "at tick " << i;
        EXPECT_EQ(open[0].firstSeen, kStart) << "at tick " << i;
        EXPECT_EQ(open[0].lastSeen, lastSighting) << "no sighting while failing, at tick " << i;
    }
    EXPECT_EQ(first->key.storeGameId, "1145360");
    EXPECT_TRUE(h.published().tracker.open[0].started) << "the session counts";

    // The game ends: one session, over the failed scans, is uploaded.
    game.stop();
    h.tickAt(lastSighting + kTick);
    openProcessLog(std::nullopt);
    EXPECT_TRUE(h.savedState().tracker.open.empty());
    Json uploaded = Json::array();
    for (const auto& upload : h.service->requestsTo("/device/sessions")) {
        const Json body = Json::parse(upload.body);
        for (const Json& session : body["sessions"])
            uploaded.push_back(session);
    }
    ASSERT_EQ(uploaded.size(), 1u) << "the session was never split: " << uploaded.dump();
    EXPECT_EQ(uploaded[0]["clientSessionId"], first->clientSessionId);
    EXPECT_EQ(uploaded[0]["startedAt"], "2025-06-15T15:06:40.000Z"); // kStart
    EXPECT_EQ(uploaded[0]["endedAt"], "2025-06-15T15:10:40.000Z");   // the last sighting

    const std::string log = readAll(logFile);
    EXPECT_EQ(occurrences(log, "Z couldn't list the running programs: "), 1u) << log;
    EXPECT_EQ(
        occurrences(log, std::string("Z couldn't list the running programs: ") + GetParam().reason),
        1u)
        << log;
    EXPECT_EQ(occurrences(log, "Z listing the running programs works again\n"), 1u) << log;
}

INSTANTIATE_TEST_SUITE_P(Failures, ScanFailureWin32, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace playtally::test_support
