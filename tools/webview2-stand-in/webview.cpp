#include "webview.h"

#include "event_args.h"
#include "platform/win32/co_task_text.h"
#include "platform/win32/wide_text.h"
#include "ui_thread.h"

#include <algorithm>
#include <regex>

namespace webview2_stand_in {
namespace {

using playtally::win32::copyToCoTaskText;
using playtally::win32::narrow;

// Open browsers, oldest first; the tests' page drives the newest.
std::vector<WebView*>& openBrowsers() {
    static auto* const all = new std::vector<WebView*>;
    return *all;
}

// The filter's wildcard: '*' stands for any run of characters.
bool matches(std::wstring_view pattern, std::wstring_view text) {
    size_t p = 0;
    size_t t = 0;
    size_t star = std::wstring_view::npos;
    size_t resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == L'*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::wstring_view::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == L'*') {
        ++p;
    }
    return p == pattern.size();
}

bool isAbsoluteUri(std::wstring_view uri) {
    const size_t scheme = uri.find(L"://");
    return scheme != std::wstring_view::npos && scheme > 0 && scheme + 3 < uri.size();
}

// A link of the page, made absolute against the document's address.
std::wstring resolved(const std::wstring& document, const std::wstring& link) {
    if (isAbsoluteUri(link)) {
        return link;
    }
    const size_t hostStart = document.find(L"://") + 3;
    const size_t pathStart = document.find(L'/', hostStart);
    if (!link.empty() && link.front() == L'/') {
        return document.substr(0, pathStart) + link;
    }
    return document.substr(0, document.rfind(L'/') + 1) + link;
}

// A file a document asks for, with the context the engine requests it in.
struct LinkedFile {
    std::wstring link;
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT context;
};

// The files a document asks for: its scripts, style sheets and images (a link elsewhere is
// only followed when clicked).
std::vector<LinkedFile> linkedFiles(const std::string& html) {
    static const std::regex link(R"re(<(script|link|img)\b[^>]*\b(?:src|href)="([^"#?]+)")re");
    std::vector<LinkedFile> files;
    for (auto it = std::sregex_iterator(html.begin(), html.end(), link);
         it != std::sregex_iterator(); ++it) {
        const std::string tag = (*it)[1].str();
        const auto context = tag == "script" ? COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SCRIPT
                             : tag == "link" ? COREWEBVIEW2_WEB_RESOURCE_CONTEXT_STYLESHEET
                                             : COREWEBVIEW2_WEB_RESOURCE_CONTEXT_IMAGE;
        files.push_back({playtally::win32::wide((*it)[2].str()), context});
    }
    return files;
}

nlohmann::json headerOrNull(const Response::Reading& reading, const std::string& name) {
    const auto found = reading.headers.find(name);
    return found == reading.headers.end() ? nlohmann::json(nullptr) : nlohmann::json(found->second);
}

} // namespace

WebView::WebView() : Object("CoreWebView2"), settings_(ComPtr<Settings>::adopt(new Settings)) {
    openBrowsers().push_back(this);
}

WebView* WebView::current() {
    return openBrowsers().empty() ? nullptr : openBrowsers().back();
}

void WebView::close() {
    if (std::exchange(closed_, true)) {
        return;
    }
    std::erase(openBrowsers(), this);
    navigationStarting_.clear();
    frameNavigationStarting_.clear();
    processFailed_.clear();
    webMessageReceived_.clear();
    newWindowRequested_.clear();
    webResourceRequested_.clear();
    documentUri_.clear();
}

void WebView::retire() {
    close();
    settings_.reset();
}

HRESULT WebView::use(const char* method, nlohmann::json details) const {
    if (const HRESULT entered = enter(method, std::move(details)); FAILED(entered)) {
        return entered;
    }
    return closed_ ? HRESULT_FROM_WIN32(ERROR_INVALID_STATE) : S_OK;
}

HRESULT WebView::get_Settings(ICoreWebView2Settings** settings) {
    if (const HRESULT used = use("get_Settings"); FAILED(used)) {
        return used;
    }
    if (!settings) {
        return E_POINTER;
    }
    *settings = settings_.get();
    (*settings)->AddRef();
    return S_OK;
}

HRESULT WebView::get_Source(LPWSTR* uri) {
    if (const HRESULT used = use("get_Source"); FAILED(used)) {
        return used;
    }
    return copyToCoTaskText(documentUri_.empty() ? L"about:blank" : documentUri_, uri);
}

HRESULT WebView::Navigate(LPCWSTR uri) {
    if (const HRESULT used = use("Navigate", uri ? narrow(uri) : std::string()); FAILED(used)) {
        return used;
    }
    if (!uri || !isAbsoluteUri(uri)) {
        return E_INVALIDARG;
    }
    later(
        [self = ComPtr<WebView>(this), target = std::wstring(uri)] { self->load(target, false); });
    return S_OK;
}

void WebView::load(const std::wstring& uri, bool userInitiated) {
    if (closed_) {
        return;
    }
    const auto args = ComPtr<NavigationStartingArgs>::adopt(
        new NavigationStartingArgs(uri, userInitiated, ++navigations_));
    navigationStarting_.raise(static_cast<ICoreWebView2*>(this), args.get());
    record(
        {{"event", "NavigationStarting"}, {"uri", narrow(uri)}, {"cancelled", args->cancelled()}});
    if (args->cancelled() || closed_) {
        return;
    }
    const auto document = serve(uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT);
    const bool loaded = document && document->status == 200 && document->body;
    if (loaded && !closed_) {
        documentUri_ = uri;
        lastDocumentUri_ = uri;
        ++documents_;
        // Where the engine runs the added scripts, before any script of the page.
        record({{"event", "DocumentCreated"},
                {"uri", narrow(uri)},
                {"document", documents_},
                {"scriptsRun", scripts_.size()}});
        loadLinkedFiles(uri, *document->body);
    }
    record({{"event", "NavigationCompleted"}, {"uri", narrow(uri)}, {"success", loaded}});
}

// Every file the document links to, and the site's icon, which the engine asks for on every
// top-level document whether the page names one or not.
void WebView::loadLinkedFiles(const std::wstring& document, const std::string& html) {
    for (const LinkedFile& file : linkedFiles(html)) {
        serve(resolved(document, file.link), file.context);
    }
    serve(resolved(document, L"/favicon.ico"), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_IMAGE);
}

bool WebView::intercepted(const std::wstring& uri,
                          COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) const {
    return std::ranges::any_of(filters_, [&](const Filter& filter) {
        return (filter.context == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL ||
                filter.context == context) &&
               matches(filter.pattern, uri);
    });
}

std::optional<Response::Reading> WebView::serve(const std::wstring& uri,
                                                COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
    if (closed_) {
        return std::nullopt;
    }
    if (!intercepted(uri, context)) {
        // No network here: what the host does not serve is not there.
        record({{"event", "NotIntercepted"}, {"uri", narrow(uri)}});
        return std::nullopt;
    }
    const auto args = ComPtr<ResourceRequestedArgs>::adopt(new ResourceRequestedArgs(uri, context));
    webResourceRequested_.raise(static_cast<ICoreWebView2*>(this), args.get());
    if (!args->response()) {
        record({{"event", "Unanswered"}, {"uri", narrow(uri)}});
        return std::nullopt;
    }
    auto reading = args->response()->read();
    if (!reading.body) {
        recordFault("the content of " + narrow(uri) + " could not be read");
    }
    record({{"event", "Served"},
            {"uri", narrow(uri)},
            {"status", reading.status},
            {"reason", reading.reason},
            {"contentType", headerOrNull(reading, "content-type")},
            {"contentSecurityPolicy", headerOrNull(reading, "content-security-policy")},
            {"context", static_cast<int>(context)},
            {"bytes", reading.body ? reading.body->size() : 0}});
    return reading;
}

HRESULT WebView::add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                        EventRegistrationToken* token) {
    if (const HRESULT used = use("add_NavigationStarting"); FAILED(used)) {
        return used;
    }
    return navigationStarting_.add(handler, token);
}

HRESULT WebView::remove_NavigationStarting(EventRegistrationToken token) {
    if (const HRESULT used = use("remove_NavigationStarting"); FAILED(used)) {
        return used;
    }
    return navigationStarting_.remove(token);
}

HRESULT WebView::add_FrameNavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                             EventRegistrationToken* token) {
    if (const HRESULT used = use("add_FrameNavigationStarting"); FAILED(used)) {
        return used;
    }
    return frameNavigationStarting_.add(handler, token);
}

HRESULT WebView::remove_FrameNavigationStarting(EventRegistrationToken token) {
    if (const HRESULT used = use("remove_FrameNavigationStarting"); FAILED(used)) {
        return used;
    }
    return frameNavigationStarting_.remove(token);
}

HRESULT WebView::add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                   EventRegistrationToken* token) {
    if (const HRESULT used = use("add_ProcessFailed"); FAILED(used)) {
        return used;
    }
    return processFailed_.add(handler, token);
}

HRESULT WebView::remove_ProcessFailed(EventRegistrationToken token) {
    if (const HRESULT used = use("remove_ProcessFailed"); FAILED(used)) {
        return used;
    }
    return processFailed_.remove(token);
}

HRESULT WebView::AddScriptToExecuteOnDocumentCreated(
    LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) {
    if (const HRESULT used =
            use("AddScriptToExecuteOnDocumentCreated", script ? narrow(script) : std::string());
        FAILED(used)) {
        return used;
    }
    if (!script) {
        return E_INVALIDARG;
    }
    scripts_.emplace_back(script);
    if (handler) {
        later([done = ComPtr<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
                   handler),
               id = std::to_wstring(scripts_.size())] { done->Invoke(S_OK, id.c_str()); });
    }
    return S_OK;
}

HRESULT WebView::RemoveScriptToExecuteOnDocumentCreated(LPCWSTR) {
    return unexpected("RemoveScriptToExecuteOnDocumentCreated");
}

HRESULT WebView::PostWebMessageAsJson(LPCWSTR json) {
    const std::string text = json ? narrow(json) : std::string();
    if (const HRESULT used = use("PostWebMessageAsJson"); FAILED(used)) {
        return used;
    }
    if (!json || !nlohmann::json::accept(text)) {
        recordFault("PostWebMessageAsJson given a text that is not JSON: " + text);
        return E_INVALIDARG;
    }
    // Without a document the message has nowhere to go.
    record({{"event", documentUri_.empty() ? "PostedWithoutDocument" : "PostedToPage"},
            {"document", documents_},
            {"message", nlohmann::json::parse(text)}});
    return S_OK;
}

HRESULT WebView::PostWebMessageAsString(LPCWSTR) {
    return unexpected("PostWebMessageAsString");
}

HRESULT WebView::add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                                        EventRegistrationToken* token) {
    if (const HRESULT used = use("add_WebMessageReceived"); FAILED(used)) {
        return used;
    }
    return webMessageReceived_.add(handler, token);
}

HRESULT WebView::remove_WebMessageReceived(EventRegistrationToken token) {
    if (const HRESULT used = use("remove_WebMessageReceived"); FAILED(used)) {
        return used;
    }
    return webMessageReceived_.remove(token);
}

HRESULT WebView::Stop() {
    return use("Stop");
}

HRESULT WebView::add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                                        EventRegistrationToken* token) {
    if (const HRESULT used = use("add_NewWindowRequested"); FAILED(used)) {
        return used;
    }
    return newWindowRequested_.add(handler, token);
}

HRESULT WebView::remove_NewWindowRequested(EventRegistrationToken token) {
    if (const HRESULT used = use("remove_NewWindowRequested"); FAILED(used)) {
        return used;
    }
    return newWindowRequested_.remove(token);
}

HRESULT WebView::add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler,
                                          EventRegistrationToken* token) {
    if (const HRESULT used = use("add_WebResourceRequested"); FAILED(used)) {
        return used;
    }
    return webResourceRequested_.add(handler, token);
}

HRESULT WebView::remove_WebResourceRequested(EventRegistrationToken token) {
    if (const HRESULT used = use("remove_WebResourceRequested"); FAILED(used)) {
        return used;
    }
    return webResourceRequested_.remove(token);
}

HRESULT WebView::AddWebResourceRequestedFilter(LPCWSTR uri,
                                               COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
    const nlohmann::json details = {{"uri", uri ? narrow(uri) : std::string()},
                                    {"context", static_cast<int>(context)}};
    if (const HRESULT used = use("AddWebResourceRequestedFilter", details); FAILED(used)) {
        return used;
    }
    if (!uri) {
        return E_INVALIDARG;
    }
    filters_.push_back({uri, context});
    return S_OK;
}

HRESULT WebView::RemoveWebResourceRequestedFilter(LPCWSTR uri,
                                                  COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
    if (const HRESULT used = use("RemoveWebResourceRequestedFilter"); FAILED(used)) {
        return used;
    }
    if (!uri) {
        return E_INVALIDARG;
    }
    // Removing a filter that was never added is an error, as in the engine.
    const auto found = std::ranges::find(filters_, Filter{uri, context});
    if (found == filters_.end()) {
        return E_INVALIDARG;
    }
    filters_.erase(found);
    return S_OK;
}

HRESULT WebView::pagePosts(std::wstring text, std::wstring source) {
    if (closed_ || documentUri_.empty()) {
        return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    }
    if (source.empty()) {
        source = documentUri_;
    }
    later([self = ComPtr<WebView>(this), text = std::move(text), source = std::move(source)] {
        if (self->closed_) {
            return;
        }
        record(
            {{"event", "WebMessageReceived"}, {"source", narrow(source)}, {"text", narrow(text)}});
        const auto args = ComPtr<WebMessageArgs>::adopt(new WebMessageArgs(source, text));
        self->webMessageReceived_.raise(static_cast<ICoreWebView2*>(self.get()), args.get());
    });
    return S_OK;
}

HRESULT WebView::pageNavigates(std::wstring uri) {
    if (closed_ || !isAbsoluteUri(uri)) {
        return E_INVALIDARG;
    }
    later([self = ComPtr<WebView>(this), uri = std::move(uri)] { self->load(uri, true); });
    return S_OK;
}

HRESULT WebView::pageOpensWindow(std::wstring uri) {
    if (closed_) {
        return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    }
    later([self = ComPtr<WebView>(this), uri = std::move(uri)] {
        if (self->closed_) {
            return;
        }
        const auto args = ComPtr<NewWindowArgs>::adopt(new NewWindowArgs(uri));
        self->newWindowRequested_.raise(static_cast<ICoreWebView2*>(self.get()), args.get());
        // Unhandled, the engine would open a window of its own.
        record(
            {{"event", "NewWindowRequested"}, {"uri", narrow(uri)}, {"opened", !args->handled()}});
    });
    return S_OK;
}

HRESULT WebView::Reload() {
    if (const HRESULT used = use("Reload"); FAILED(used)) {
        return used;
    }
    if (!lastDocumentUri_.empty()) {
        later([self = ComPtr<WebView>(this), uri = lastDocumentUri_] { self->load(uri, false); });
    }
    return S_OK;
}

void WebView::browserProcessEnded() {
    for (WebView* webview : openBrowsers()) {
        webview->processFails(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
    }
}

HRESULT WebView::processFails(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
    if (closed_) {
        return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    }
    later([self = ComPtr<WebView>(this), kind] {
        if (self->closed_) {
            return;
        }
        record({{"event", "ProcessFailed"}, {"kind", static_cast<int>(kind)}});
        // A page that stops answering keeps its document; a reload replaces its process.
        if (kind != COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE) {
            self->documentUri_.clear();
        }
        const auto args = ComPtr<ProcessFailedArgs>::adopt(new ProcessFailedArgs(kind));
        self->processFailed_.raise(static_cast<ICoreWebView2*>(self.get()), args.get());
        // Without its browser process the browser is dead; a page's process can be reloaded.
        if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
            self->close();
        }
    });
    return S_OK;
}

} // namespace webview2_stand_in
