#include "slow_service_run.h"

#include "api/service_sync.h"
#include "app/tray_actions.h"
#include "app_harness.h"
#include "gtk_test_support.h"
#include "shell/gtk/gtk_shell.h"
#include "shell/gtk/window_process.h"
#include "trickle_server.h"

#include <glib.h>
#include <unistd.h>

namespace playtally::test_support {
namespace {

using Clock = std::chrono::steady_clock;

// Only stops a broken run from hanging: the slowest step, a whole week's uploads, takes 20 times
// the delay per upload.
constexpr std::chrono::seconds kPatienceBeyondUploads{60};
// How often the loop is asked to turn; a loop that does not turn for longer shows it.
constexpr guint kTurnEveryMs = 5;

// Sends the app's calls to the slow service in place of the configured origin, and keeps the
// cut-offs the app sets.
class SlowServiceRoute final : public HttpTransport {
public:
    SlowServiceRoute(std::string origin, std::unique_ptr<HttpTransport> transport)
        : origin_(std::move(origin)), transport_(std::move(transport)) {}

    HttpResult send(const HttpRequest& request, std::chrono::milliseconds limit) override {
        HttpRequest routed = request;
        routed.url = origin_ + request.url.substr(baseUrl().size());
        return transport_->send(routed, limit);
    }

    void endCallsBy(Clock::time_point latest) override {
        {
            std::lock_guard lock(mutex_);
            cutoffs_.push_back(latest);
        }
        transport_->endCallsBy(latest);
    }

    std::vector<Clock::time_point> cutoffs() {
        std::lock_guard lock(mutex_);
        return cutoffs_;
    }

private:
    std::string origin_;
    std::unique_ptr<HttpTransport> transport_;
    std::mutex mutex_;
    std::vector<Clock::time_point> cutoffs_;
};

// Counts the loop's turns on a short timer, and while `measuring`, the longest gap between two.
struct LoopWatch {
    std::atomic<long> turns{0};
    std::atomic<bool> measuring{false};
    Clock::time_point last;    // the loop's thread only
    Clock::duration longest{}; // the loop's thread only, read once the loop has ended

    static gboolean turn(gpointer data) {
        auto& watch = *static_cast<LoopWatch*>(data);
        const auto now = Clock::now();
        if (watch.measuring)
            watch.longest = std::max(watch.longest, now - watch.last);
        watch.last = now;
        ++watch.turns;
        return G_SOURCE_CONTINUE;
    }
};

// Everything the run touches; it outlives the run, since the tracker thread does.
struct Scene {
    explicit Scene(std::chrono::milliseconds perUpload)
        : certs(std::filesystem::temp_directory_path() /
                ("playtally-slow-service-" + std::to_string(::getpid()))),
          server(certs, perUpload),
          patience(perUpload * kWeekOfSessions / 50 + kPatienceBeyondUploads) {}

    std::filesystem::path certs;
    standin::TrickleServer server;
    std::chrono::milliseconds patience;
    std::unique_ptr<SlowServiceRoute> route;
    AppHarness harness;
    ShellHooks hooks;
    // Set once the app is set up.
    std::atomic<Shell*> shell{nullptr};
    LoopWatch watch;
    gtk::test_support::TempDir runtime;
};

// Waits on the driving thread until `done` holds; false when patience runs out.
bool waitUntil(const Scene& scene, const std::function<bool()>& done) {
    const auto giveUp = Clock::now() + scene.patience;
    while (!done()) {
        if (Clock::now() > giveUp)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The first week's tick: the tray pause, the binding and the status request given on the loop
// once the first upload is held.
bool driveFirstWeek(Scene& scene, SlowServiceRun& run) {
    standin::TrickleServer& server = scene.server;
    if (!waitUntil(scene, [&] { return server.uploadsReceived() > 0; }))
        return false;
    const long turnsBefore = scene.watch.turns;
    scene.watch.measuring = true;
    AwaitedReply binding;
    scene.shell.load()->dispatch([&] {
        scene.hooks.onMenu("pause_hour");
        scene.hooks.onCommand(
            "bind_program",
            R"({"path":"C:\\Games\\G\\g.exe","igdbId":7,"title":"G","coverUrl":null})",
            [&server, &run, reply = binding.fn()](CommandReply r) {
                run.answeredAtBinding = server.uploadsAnswered();
                reply(std::move(r));
            });
        scene.hooks.onCommand("get_status", "{}", [&server, &run](const CommandReply& r) {
            run.answeredAtStatus = server.uploadsAnswered();
            run.statusOk = r.ok;
        });
    });
    if (!waitUntil(scene, [&] { return binding.arrived(); }))
        return false;
    run.bindingOk = binding.wait().ok;
    // The tick goes on uploading after the binding; the week is up once every batch is answered.
    const std::size_t weekOfBatches = (kWeekOfSessions + kUploadBatch - 1) / kUploadBatch;
    if (!waitUntil(scene, [&] { return server.uploadsAnswered() >= weekOfBatches; }))
        return false;
    scene.watch.measuring = false;
    run.turnsDuringTick = scene.watch.turns - turnsBefore;
    run.batches = server.uploadsReceived();
    return true;
}

// The second week's tick, and Quit clicked while its first upload is held.
bool driveQuit(Scene& scene, SlowServiceRun& run) {
    Shared& shared = scene.harness.shared();
    queueSessions(shared, kWeekOfSessions, "w2-");
    wakeTracker(shared);
    if (!waitUntil(scene, [&] { return scene.server.uploadsReceived() > run.batches; }))
        return false;
    scene.shell.load()->dispatch([&] {
        run.quitAt = Clock::now();
        scene.hooks.onMenu("quit");
    });
    return true;
}

void drive(Scene& scene, SlowServiceRun& run) {
    if (driveFirstWeek(scene, run) && driveQuit(scene, run))
        return;
    run.failure = "the run did not go on within " + std::to_string(scene.patience.count()) + " ms";
    if (Shell* shell = scene.shell)
        shell->dispatch([shell] { shell->exit(99); });
}

} // namespace

SlowServiceRun runAgainstSlowService(std::chrono::milliseconds perUpload) {
    SlowServiceRun run;
    // Left for ever: the tracker thread goes on using it after the run.
    auto* scene = new Scene(perUpload);
    if (const auto started = scene->server.start(); !started) {
        run.failure = "the slow service did not start: " + started.error();
        return run;
    }
    scene->route = std::make_unique<SlowServiceRoute>(
        "https://127.0.0.1:" + std::to_string(scene->server.ports().at("slow-service")),
        makeHttpTransport((scene->certs / "ca.pem").string()));

    AppHarness& h = scene->harness;
    h.pair();
    AppServices services = h.services(*scene->route);
    services.monotonicNow = [] { return Clock::now(); };
    services.startThread = [](const std::string&, std::function<void()> body) {
        std::thread(std::move(body)).detach();
        return true;
    };
    services.makeWorkQueue = makeThreadWorkQueue;
    scene->hooks = appHooks(h.app, services);
    const auto setup = scene->hooks.setup;
    scene->hooks.setup = [scene, setup](Shell& shell) {
        if (!setup(shell))
            return false;
        scene->shell = &shell;
        queueSessions(scene->harness.shared(), kWeekOfSessions, "w1-");
        wakeTracker(scene->harness.shared());
        g_timeout_add(kTurnEveryMs, &LoopWatch::turn, &scene->watch);
        return true;
    };

    gtk::GtkShellOptions options;
    options.applicationId = gtk::test_support::uniqueApplicationId();
    options.runtimeDir = scene->runtime.path();
    options.startWindow = gtk::windowProcessStarter(PLAYTALLY_SHELL_PROBE);
    std::thread driver([scene, &run] { drive(*scene, run); });
    run.exitCode = gtk::runShellWith(scene->hooks, options);
    const auto ended = Clock::now();
    driver.join();

    run.longestStall = scene->watch.longest;
    run.quitTook = ended - run.quitAt;
    run.cutoffs = scene->route->cutoffs();
    run.sessionsLogged = scene->server.sessionsLogged();
    run.queueLeft = h.savedState().queue.size();
    const auto tracker = h.shared().tracker.lock();
    run.bindings = tracker->core.state.binds.size();
    run.pausedForAnHour = std::holds_alternative<Pause::Until>(tracker->core.state.pause.value);
    return run;
}

} // namespace playtally::test_support
