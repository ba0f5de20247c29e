#include "shell/win32/webview2_environment.h"

#include "platform/log.h"
#include "platform/win32/wide_text.h"
#include "shell/win32/com_objects.h"

#include <utility>

namespace playtally::win32 {

const wchar_t* const kBrowserArguments =
    L"--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection --disable-gpu "
    L"--disable-gpu-compositing";

StartedRuntime::StartedRuntime(LoadedRuntime loaded, std::wstring folder, int runtimeType)
    : loaded_(std::move(loaded)), folder_(std::move(folder)), runtimeType_(runtimeType) {}

StartedRuntime::~StartedRuntime() {
    if (environment_) {
        environment_->remove_NewBrowserVersionAvailable(newVersionToken_);
    }
    if (withExitEvent_) {
        withExitEvent_->remove_BrowserProcessExited(exitToken_);
    }
    withExitEvent_.reset();
    environment_.reset();
}

BrowserFailure StartedRuntime::failure(std::string stage, HRESULT code) const {
    return {std::move(stage), code, folder_, std::wstring(versionFolderName(folder_)),
            runtimeType_};
}

// Its events name this runtime by address only: a handler that held it would keep the
// environment, which holds the handler, alive for ever.
void StartedRuntime::watch(ICoreWebView2Environment* environment) {
    environment_ = ComPtr<ICoreWebView2Environment>(environment);
    const StartedRuntime* self = this;
    environment->add_NewBrowserVersionAvailable(
        makeCallback<ICoreWebView2NewBrowserVersionAvailableEventHandler>(
            [self](ICoreWebView2Environment*, IUnknown*) {
                SharedEnvironment::instance().outdated(self);
                return S_OK;
            })
            .get(),
        &newVersionToken_);
    withExitEvent_ = environment_.query<ICoreWebView2Environment5>();
    if (withExitEvent_) {
        withExitEvent_->add_BrowserProcessExited(
            makeCallback<ICoreWebView2BrowserProcessExitedEventHandler>(
                [self](ICoreWebView2Environment*, ICoreWebView2BrowserProcessExitedEventArgs*) {
                    SharedEnvironment::instance().browserExited(self);
                    return S_OK;
                })
                .get(),
            &exitToken_);
    }
}

SharedEnvironment& SharedEnvironment::instance() {
    static auto* const shared = new SharedEnvironment;
    return *shared;
}

std::optional<BrowserFailure> SharedEnvironment::request(const std::string& appId, Ready ready) {
    if (exiting_ && exiting_->browserExited_) {
        exiting_.reset();
    }
    // The newer runtime's environment is made at once, while the old browser process may still
    // be ending: it is kept until it reports its exit, which a refused start waits for.
    if (current_ && current_->outdated_) {
        if (current_->withExitEvent_ && !current_->browserExited_) {
            exiting_ = std::move(current_);
        }
        current_.reset();
    }
    if (current_) {
        ready(current_, {});
        return std::nullopt;
    }
    waiting_.push_back(std::move(ready));
    if (waiting_.size() > 1) {
        return std::nullopt;
    }
    auto failure = start(appId);
    if (failure) {
        waiting_.clear();
    }
    return failure;
}

void SharedEnvironment::drop(const StartedRuntime* runtime) {
    if (current_ && current_.get() == runtime) {
        logLine("the window's browser environment was let go; the runtime is looked up again");
        current_.reset();
    }
}

bool SharedEnvironment::olderBrowserExiting() const {
    return exiting_ && !exiting_->browserExited_;
}

void SharedEnvironment::afterOlderBrowserExits(std::function<void()> exited) {
    afterExit_.push_back(std::move(exited));
}

// Called from inside the runtime: nothing of it is let go of here.
void SharedEnvironment::browserExited(const StartedRuntime* runtime) {
    if (exiting_.get() == runtime) {
        exiting_->browserExited_ = true;
        logLine("the older browser process of the window has exited");
    }
    drop(runtime);
    if (!olderBrowserExiting()) {
        for (const auto& exited : std::exchange(afterExit_, {})) {
            exited();
        }
    }
}

void SharedEnvironment::outdated(const StartedRuntime* runtime) {
    if (!current_ || current_.get() != runtime) {
        return;
    }
    logLine("a newer WebView2 runtime is ready");
    current_->outdated_ = true;
    // Dropped now unless a window uses it; then at the next window.
    if (current_.use_count() == 1) {
        current_.reset();
    }
}

std::optional<BrowserFailure> SharedEnvironment::start(const std::string& appId) {
    const auto choice = chooseRuntime(runtimeRegistrations());
    if (!choice) {
        return BrowserFailure{.stage = std::string(BrowserFailure::kNoRuntime)};
    }
    auto loaded = loadRuntime(runtimeLibraryPath(choice->folder));
    if (!loaded) {
        BrowserFailure failure = std::move(loaded.error());
        failure.runtimeFolder = choice->folder;
        failure.runtimeVersion = versionFolderName(choice->folder);
        failure.runtimeType = choice->runtimeType;
        return failure;
    }
    const CreateEnvironmentFn createEnvironment = loaded->createEnvironment;
    auto runtime =
        std::make_shared<StartedRuntime>(std::move(*loaded), choice->folder, choice->runtimeType);
    const auto created = makeCallback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
        [this, runtime](HRESULT result, ICoreWebView2Environment* environment) {
            started(runtime, result, environment);
            return S_OK;
        });
    const auto options =
        ComPtr<ICoreWebView2EnvironmentOptions>::adopt(new EnvironmentOptions(kBrowserArguments));
    const std::wstring dataFolder = browserDataFolder(appId);
    const HRESULT asked = createEnvironment(true, choice->runtimeType,
                                            dataFolder.empty() ? nullptr : dataFolder.c_str(),
                                            options.get(), created.get());
    if (FAILED(asked)) {
        return runtime->failure("environment", asked);
    }
    return std::nullopt;
}

void SharedEnvironment::started(const RuntimeLease& runtime, HRESULT result,
                                ICoreWebView2Environment* made) {
    BrowserFailure failure;
    if (SUCCEEDED(result) && made) {
        runtime->watch(made);
        current_ = runtime;
    } else {
        failure = runtime->failure("environment", FAILED(result) ? result : E_POINTER);
    }
    for (const Ready& ready : std::exchange(waiting_, {})) {
        ready(current_, failure);
    }
}

} // namespace playtally::win32
