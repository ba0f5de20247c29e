#pragma once
// The whole app on fakes: a recording shell, an in-memory state file, credential store and
// process list, a scripted service, and clocks the test moves by hand. Threads the app asks for
// are kept, not started, so that each test decides when a pairing run or the tracker runs.

#include "api/service_client.h"
#include "app/app.h"
#include "app/commands.h"
#include "state/state_fakes.h"
#include "state/state_json.h"
#include "support/fake_shell.h"
#include "support/in_memory_credential_store.h"
#include "system/bindable_path.h"
#include "system/fake_process_source.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <thread>

namespace playtally::test_support {

inline constexpr Instant kStart = 1'750'000'000'000; // a Sunday afternoon in June 2025 (UTC)
inline constexpr const char* kGameDir = "D:\\Steam\\steamapps\\common\\Hades";
inline constexpr const char* kGameExe = "D:\\Steam\\steamapps\\common\\Hades\\Hades.exe";

// Answers the device, pairing and search calls the way the service does, and records them.
class FakeService final : public HttpTransport {
public:
    struct Received {
        std::string method;
        std::string path;
        std::string body;
        std::optional<std::string> authorization;
    };

    HttpResult send(const HttpRequest& request, std::chrono::milliseconds) override {
        std::unique_lock lock(mutex);
        Received received{request.method, pathOf(request.url), request.body, std::nullopt};
        for (const auto& [name, value] : request.headers)
            if (name == "Authorization")
                received.authorization = value;
        requests.push_back(received);
        const InFlight counted(*this);
        if (!holdNextCallTo.empty() && received.path.starts_with(holdNextCallTo))
            if (auto cutOff = holdUntilCutOff(lock))
                return *cutOff;
        if (whileAnswering)
            whileAnswering(received.path);
        if (auto forced = forcedStatus.find(received.path); forced != forcedStatus.end())
            return HttpResponse{forced->second, "{}"};
        return answer(received);
    }

    void endCallsBy(std::chrono::steady_clock::time_point latest) override {
        {
            std::lock_guard lock(mutex);
            cutoffs.push_back(latest);
        }
        changed.notify_all();
    }

    // Lets the held upload be answered as usual.
    void releaseHeld() {
        {
            std::lock_guard lock(mutex);
            ++releases;
        }
        changed.notify_all();
    }

    // Waits until a call is being held (see holdNextCallTo).
    void waitUntilHolding() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return holding; });
    }

    std::vector<Received> requestsTo(const std::string& path) {
        std::lock_guard lock(mutex);
        std::vector<Received> out;
        for (const auto& r : requests)
            if (r.path == path)
                out.push_back(r);
        return out;
    }

    std::mutex mutex;
    std::vector<Received> requests;
    std::map<std::string, int> forcedStatus; // path -> status answered instead
    std::vector<std::chrono::steady_clock::time_point> cutoffs;
    // Runs inside each call before it is answered: what the rest of the app does meanwhile.
    std::function<void(const std::string& path)> whileAnswering;
    std::string uploadVerdict = "logged";
    // The next call to a path that begins so is answered by nothing, as a stalled service's
    // would be, until the app ends its calls with a cut-off (it then fails as cut off) or the
    // test releases it.
    std::string holdNextCallTo;
    bool holding = false;
    std::size_t releases = 0;
    // Calls on their way at once, now and at the most; and the threads that made them.
    int inFlight = 0;
    int mostInFlight = 0;
    std::set<std::thread::id> callers;
    std::condition_variable changed;
    bool approve = false;

private:
    // Counts a call in flight for as long as it lives; made and ended with the mutex held.
    class InFlight {
    public:
        explicit InFlight(FakeService& service) : service_(service) {
            service_.mostInFlight = std::max(service_.mostInFlight, ++service_.inFlight);
            service_.callers.insert(std::this_thread::get_id());
        }
        ~InFlight() { --service_.inFlight; }
        InFlight(const InFlight&) = delete;
        InFlight& operator=(const InFlight&) = delete;

    private:
        FakeService& service_;
    };

    // Answered as usual when released, failed as cut off when the cut-off came first.
    std::optional<HttpResult> holdUntilCutOff(std::unique_lock<std::mutex>& lock) {
        holdNextCallTo.clear();
        holding = true;
        const std::size_t cutoffsBefore = cutoffs.size();
        const std::size_t releasesBefore = releases;
        changed.notify_all();
        changed.wait(lock,
                     [&] { return cutoffs.size() > cutoffsBefore || releases > releasesBefore; });
        holding = false;
        if (releases > releasesBefore)
            return std::nullopt;
        return std::unexpected(TransportFailure("ended by the cut-off", true));
    }

    static std::string pathOf(const std::string& url) {
        const auto scheme = url.find("://");
        const auto slash = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
        return slash == std::string::npos ? "/" : url.substr(slash);
    }

    HttpResult answer(const Received& r) {
        using Json = nlohmann::json;
        if (r.path == "/device/heartbeat")
            return HttpResponse{200, R"({"tracked":true})"};
        if (r.path == "/device/sessions") {
            Json results = Json::array();
            const Json sent = Json::parse(r.body);
            for (const auto& s : sent["sessions"])
                results.push_back(
                    {{"clientSessionId", s["clientSessionId"]}, {"status", uploadVerdict}});
            return HttpResponse{200, Json{{"results", results}}.dump()};
        }
        if (r.path == "/device/known-games")
            return HttpResponse{200, R"({"version":1,"games":[]})"};
        if (r.path == "/devices/pair/start")
            return HttpResponse{200, R"({"pairingId":"p1","code":"k7q2mx","secret":"s3cret",)"
                                     R"("expiresAt":"2099-01-01T00:00:00Z"})"};
        if (r.path == "/devices/pair/p1/collect")
            return HttpResponse{200, approve ? R"({"status":"approved","deviceToken":"tok-2"})"
                                             : R"({"status":"pending"})"};
        if (r.path.starts_with("/games/search"))
            return HttpResponse{200, R"({"games":[{"igdbId":1113,"title":"Hades","year":2020}]})"};
        return HttpResponse{404, "{}"};
    }
};

// Runs each job at once on the poster's thread, so that a command has done its work when the
// call returns; once stopped, it drops what is posted.
class InlineWorkQueue final : public WorkQueue {
public:
    void post(Job job) override {
        if (!stopped)
            return job.run();
        if (job.drop)
            job.drop();
    }
    void stop() override { stopped = true; }

    std::atomic<bool> stopped{false};
};

// Moves only when the test says so; a pairing run's five-second sleeps move both clocks.
class ManualClock final : public PairingClock {
public:
    std::int64_t now() override { return wall.load(); }
    std::chrono::steady_clock::time_point monotonicNow() override {
        return std::chrono::steady_clock::time_point(std::chrono::milliseconds(monotonicMs.load()));
    }
    void sleepFor(std::chrono::milliseconds duration) override {
        wall += duration.count();
        monotonicMs += duration.count();
    }
    std::atomic<Instant> wall{kStart};
    std::atomic<std::int64_t> monotonicMs{0};
};

// Hands the app's process source requests to one fake the test controls.
class SharedFakeSource final : public ProcessSource {
public:
    explicit SharedFakeSource(FakeProcessSource& fake) : fake_(fake) {}
    ProcessListing listProcesses() override { return fake_.listProcesses(); }
    std::optional<std::uint32_t> ownSession() override { return fake_.ownSession(); }
    std::optional<std::string> imagePath(std::uint32_t pid) override {
        return fake_.imagePath(pid);
    }
    std::optional<std::string> kernelImagePath(std::uint32_t pid) override {
        return fake_.kernelImagePath(pid);
    }
    std::optional<std::string> driveDevice(char letter) override {
        return fake_.driveDevice(letter);
    }
    std::unordered_set<std::uint32_t> windowOwners() override { return fake_.windowOwners(); }

private:
    FakeProcessSource& fake_;
};

// The input and lock sources as the test sets them; counts how often they are opened and read.
struct FakeInput {
    std::optional<Instant> keyboardMouseAt;
    std::optional<Instant> controllerAt;
    bool locked = false;
    // Set: no keyboard-and-mouse source can be read, for this reason.
    std::optional<std::string> unreadable;
    int opened = 0;
    int open = 0;
    int reads = 0;
};

class FakeKeyboardMouse final : public InputIdleSource {
public:
    explicit FakeKeyboardMouse(FakeInput& input) : input_(input) {
        ++input_.opened;
        ++input_.open;
    }
    ~FakeKeyboardMouse() override { --input_.open; }
    FakeKeyboardMouse(const FakeKeyboardMouse&) = delete;
    FakeKeyboardMouse& operator=(const FakeKeyboardMouse&) = delete;
    std::expected<Instant, std::string> lastInput(Instant now) override {
        ++input_.reads;
        if (input_.unreadable)
            return std::unexpected(*input_.unreadable);
        return input_.keyboardMouseAt.value_or(now);
    }

private:
    FakeInput& input_;
};

class FakeControllers final : public ControllerSource {
public:
    explicit FakeControllers(FakeInput& input) : input_(input) {}
    std::optional<Instant> newestInput(Instant /*now*/) override {
        return std::exchange(input_.controllerAt, std::nullopt);
    }

private:
    FakeInput& input_;
};

class FakeLock final : public ScreenLockSource {
public:
    explicit FakeLock(FakeInput& input) : input_(input) {}
    std::optional<bool> locked() override { return input_.locked; }

private:
    FakeInput& input_;
};

class AppHarness {
public:
    AppHarness() {
        games = {InstalledGame{{Store::steam, "1145360"}, "Hades", kGameDir}};
        names.variables["COMPUTERNAME"] = "Den PC";
    }

    AppServices services() { return services(*service); }

    // The same, with the calls to the service made through `transport`.
    AppServices services(HttpTransport& transport) {
        return AppServices{
            .now = [this] { return clock.wall.load(); },
            .monotonicNow = [this] { return monotonic; },
            .readInstalledGames =
                [this] {
                    ++indexBuilds;
                    return games;
                },
            .makeProcessSource = [this] { return std::make_unique<SharedFakeSource>(processes); },
            .isBindablePath = bindablePathRule,
            .transport = transport,
            .searchTransport = *searchService,
            .credentials = credentials,
            .storage = storage,
            .random = random,
            .zone = zone,
            .pairingClock = clock,
            .deviceNames = names,
            .repairStartAtLogin = [] {},
            .isStartAtLoginEnabled = [this] { return startAtLogin; },
            .setStartAtLogin = [this](bool on) { return startAtLogin = on; },
            .makePresenceSource =
                [this] {
                    return combinePresence(std::make_unique<FakeKeyboardMouse>(input),
                                           std::make_unique<FakeControllers>(input),
                                           std::make_unique<FakeLock>(input));
                },
            .lowerTrackerPriority = [] {},
            .startThread =
                [this](std::string name, std::function<void()> body) {
                    threads.emplace_back(std::move(name), std::move(body));
                    return true;
                },
            .makeWorkQueue = [](const std::string&,
                                Backlog) { return std::make_unique<InlineWorkQueue>(); },
        };
    }

    // Stores a device token as a paired PC has it.
    void pair(const std::string& token = "tok-1") {
        credentials.entries[{"Playtally Desktop", "device-token@" + baseUrl()}] = token;
    }

    bool start() { return setupApp(app, shell, services()); }
    Shared& shared() { return *app.shared; }

    // Runs the pairing runs started so far, oldest first.
    void runPairingThreads() { runThreads("pairing"); }

    // Runs the threads named `wanted` started so far, oldest first.
    void runThreads(std::string_view wanted) {
        std::vector<std::pair<std::string, std::function<void()>>> started;
        std::swap(started, threads);
        for (auto& [name, body] : started)
            if (name == wanted)
                body();
            else
                threads.emplace_back(std::move(name), std::move(body));
    }

    void gameRuns(bool running) {
        processes.processes = std::vector<FakeProcess>{};
        if (running)
            processes.processes->push_back({4242, "Hades.exe", std::string(kGameExe)});
    }

    // One tick of the tracker at `at`.
    void tickAt(Instant at) {
        clock.wall = at;
        app.tracker->tick();
    }

    nlohmann::json status() {
        nlohmann::json out;
        handleCommandSync("get_status", "{}", &out);
        return out;
    }

    // Calls a command; its JSON result, or its error text, goes out.
    bool handleCommandSync(std::string_view name, std::string_view args,
                           nlohmann::json* result = nullptr, std::string* error = nullptr) {
        std::optional<CommandReply> reply;
        handleCommand(shared(), name, args, [&reply](CommandReply r) { reply = std::move(r); });
        if (!reply)
            throw std::logic_error("the command did not answer");
        lastReplyBody = reply->body;
        if (reply->ok && result)
            *result = nlohmann::json::parse(reply->body);
        if (!reply->ok && error)
            *error = reply->body;
        return reply->ok;
    }

    std::string stateFilePath() { return shared().tracker.lock()->stateFile.path; }
    State savedState() { return *decode(storage.files.at(stateFilePath())); }

    // The state as the window and the tray see it.
    State published() { return copyState(*shared().published.lock()); }

    FakeShell shell;
    MemoryStorage storage;
    InMemoryCredentialStore credentials;
    FakeProcessSource processes;
    // The app's tests name their programs the Windows way on every system; a test of the Linux
    // way sets this before start().
    bool (*bindablePathRule)(std::string_view path) = isBindableWindowsPath;
    std::shared_ptr<FakeService> service = std::make_shared<FakeService>();
    // The game search's calls, on a transport of their own as in the program.
    std::shared_ptr<FakeService> searchService = std::make_shared<FakeService>();
    CountingRandom random;
    SteppedZone zone{0};
    ManualClock clock;
    FixedDeviceNameSource names;
    std::chrono::steady_clock::time_point monotonic{};
    std::vector<InstalledGame> games;
    int indexBuilds = 0;
    bool startAtLogin = false;
    FakeInput input;
    std::vector<std::pair<std::string, std::function<void()>>> threads;
    std::string lastReplyBody;
    App app;
};

// A reply that arrives on whichever thread answers.
class AwaitedReply {
public:
    ReplyFn fn() {
        return [this](CommandReply reply) {
            {
                std::lock_guard lock(mutex_);
                reply_ = std::move(reply);
            }
            arrived_.notify_all();
        };
    }
    bool arrived() {
        std::lock_guard lock(mutex_);
        return reply_.has_value();
    }
    CommandReply wait() {
        std::unique_lock lock(mutex_);
        arrived_.wait(lock, [this] { return reply_.has_value(); });
        return *reply_;
    }
    // The reply, or none when it is not there within `bound`.
    std::optional<CommandReply> waitAtMost(std::chrono::seconds bound) {
        std::unique_lock lock(mutex_);
        arrived_.wait_for(lock, bound, [this] { return reply_.has_value(); });
        return reply_;
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::optional<CommandReply> reply_;
};

// Adds `count` finished sessions of an hour's play to the queue, their ids `idPrefix` and a
// number.
inline void queueSessions(Shared& shared, int count, const std::string& idPrefix = "q") {
    const auto tracker = shared.tracker.lock();
    for (int i = 0; i < count; ++i) {
        const std::string id = idPrefix + std::to_string(tracker->core.state.queue.size());
        tracker->core.state.queue.push_back(FinishedSession{
            id, GameKey{Store::steam, "1145360"}, "Hades", kStart - 3'600'000, kStart - 60'000});
    }
}

} // namespace playtally::test_support
