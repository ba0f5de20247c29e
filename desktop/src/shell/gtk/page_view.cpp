#include "shell/gtk/page_view.h"

#include "shell/gtk/gobject_ref.h"
#include "shell/gtk/webkit_library.h"
#include "ui/assets.h"

#include <libsoup/soup.h>
#include <memory>

namespace playtally::gtk {
namespace {

constexpr const char* kScheme = "playtally";
constexpr std::string_view kHost = "app";
constexpr std::string_view kPagePrefix = "playtally://app/";
constexpr const char* kMessageHandler = "playtally";

using SharedHooks = std::shared_ptr<const PageHooks>;

// Each signal connection holds its own share of the hooks, so none can outlive them.
gpointer holdHooks(const SharedHooks& hooks) {
    return new SharedHooks(hooks);
}
void dropHooks(gpointer data, GClosure*) {
    delete static_cast<SharedHooks*>(data);
}
const PageHooks& hooksOf(gpointer data) {
    return **static_cast<SharedHooks*>(data);
}

void refuse(const PageHooks& hooks, const char* uri) {
    if (hooks.onNavigationRefused) {
        hooks.onNavigationRefused(uri != nullptr ? uri : "");
    }
}

// Answers one request of the page from the compiled-in files. Anything else, another host
// included, gets an empty 404: the page has no other files and reads nothing from elsewhere.
void serveRequest(WebKitURISchemeRequest* request, gpointer) {
    const WebKitLibrary& wk = *webKit();
    std::optional<ui::Asset> asset;
    if (GUri* uri =
            g_uri_parse(wk.webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_NONE, nullptr)) {
        const char* host = g_uri_get_host(uri);
        if (host != nullptr && host == kHost) {
            asset = ui::findAsset(g_uri_get_path(uri));
        }
        g_uri_unref(uri);
    }

    const std::string_view body = asset ? asset->bytes : std::string_view{};
    // The bytes are the program's own read-only data: the stream only points at them.
    ObjectRef<GInputStream> stream(g_memory_input_stream_new_from_data(
        body.data(), static_cast<gssize>(body.size()), nullptr));
    ObjectRef<WebKitURISchemeResponse> response(
        wk.webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(body.size())));
    wk.webkit_uri_scheme_response_set_status(response.get(), asset ? 200 : 404, nullptr);

    SoupMessageHeaders* headers = wk.soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    const std::string policy(ui::contentSecurityPolicy());
    wk.soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
    if (asset) {
        // The engine takes the MIME type from the response and the charset from the header.
        const std::string contentType(asset->contentType);
        wk.soup_message_headers_append(headers, "Content-Type", contentType.c_str());
        wk.webkit_uri_scheme_response_set_content_type(response.get(),
                                                       std::string(asset->mimeType).c_str());
    }
    wk.webkit_uri_scheme_response_set_http_headers(response.get(), headers); // takes the headers
    wk.webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// The decision's type says which subclass it is; GType's checked casts would need the library's
// type functions at link time.
WebKitNavigationAction* navigationOf(WebKitPolicyDecision* decision) {
    return webKit()->webkit_navigation_policy_decision_get_navigation_action(
        reinterpret_cast<WebKitNavigationPolicyDecision*>(decision));
}

gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                        WebKitPolicyDecisionType type, gpointer data) {
    const WebKitLibrary& wk = *webKit();
    switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
        const char* uri = wk.webkit_uri_request_get_uri(
            wk.webkit_navigation_action_get_request(navigationOf(decision)));
        if (uri != nullptr && isPageUri(uri)) {
            wk.webkit_policy_decision_use(decision);
            return TRUE;
        }
        wk.webkit_policy_decision_ignore(decision);
        refuse(hooksOf(data), uri);
        return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
        wk.webkit_policy_decision_ignore(decision);
        refuse(hooksOf(data), wk.webkit_uri_request_get_uri(
                                  wk.webkit_navigation_action_get_request(navigationOf(decision))));
        return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
        // Only the page's own files get here; anything the engine cannot show would otherwise
        // become a download.
        auto* response = reinterpret_cast<WebKitResponsePolicyDecision*>(decision);
        if (wk.webkit_response_policy_decision_is_mime_type_supported(response)) {
            wk.webkit_policy_decision_use(decision);
        } else {
            wk.webkit_policy_decision_ignore(decision);
        }
        return TRUE;
    }
    }
    wk.webkit_policy_decision_ignore(decision);
    return TRUE;
}

gboolean onContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                       gpointer) {
    return TRUE; // handled: no menu
}

GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction*, gpointer) {
    return nullptr; // no new windows
}

void onScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    const WebKitLibrary& wk = *webKit();
    JSCValue* value = wk.webkit_javascript_result_get_js_value(result);
    if (!wk.jsc_value_is_string(value)) {
        return; // the bridge posts JSON texts only
    }
    GChars text(wk.jsc_value_to_string(value));
    const auto& hooks = hooksOf(data);
    if (hooks.onMessage && text) {
        hooks.onMessage(text.get());
    }
}

ObjectRef<WebKitWebContext> createContext(const WebKitLibrary& wk) {
    // Ephemeral: the page keeps nothing, so nothing of it is written to disk. One context per
    // window, so that closing the window ends the engine's helper processes too.
    ObjectRef<WebKitWebContext> context(wk.webkit_web_context_new_ephemeral());
    wk.webkit_web_context_set_cache_model(context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    wk.webkit_web_context_register_uri_scheme(context.get(), kScheme, &serveRequest, nullptr,
                                              nullptr);
    // A secure scheme makes the page a secure context, as it would be over HTTPS.
    wk.webkit_security_manager_register_uri_scheme_as_secure(
        wk.webkit_web_context_get_security_manager(context.get()), kScheme);
    return context;
}

ObjectRef<WebKitUserContentManager> createContent(const WebKitLibrary& wk,
                                                  const SharedHooks& hooks) {
    ObjectRef<WebKitUserContentManager> content(wk.webkit_user_content_manager_new());
    // Connected before the handler is registered, so that no message is missed.
    g_signal_connect_data(content.get(), "script-message-received::playtally",
                          G_CALLBACK(onScriptMessage), holdHooks(hooks), &dropHooks,
                          GConnectFlags{});
    wk.webkit_user_content_manager_register_script_message_handler(content.get(), kMessageHandler);

    const std::string source(ui::bridgeScript());
    const std::string pattern = std::string(kPagePrefix) + "*";
    const char* const allowed[] = {pattern.c_str(), nullptr};
    WebKitUserScript* script =
        wk.webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowed, nullptr);
    wk.webkit_user_content_manager_add_script(content.get(), script);
    wk.webkit_user_script_unref(script);
    return content;
}

ObjectRef<WebKitSettings> createSettings(const WebKitLibrary& wk) {
    return ObjectRef<WebKitSettings>(wk.webkit_settings_new_with_settings(
        "enable-developer-extras", FALSE, "javascript-can-open-windows-automatically", FALSE,
        // The page is a few lists and buttons; like the Windows build, it draws without the GPU.
        "hardware-acceleration-policy", WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER, nullptr));
}

} // namespace

std::string pageStartUri() {
    return std::string(kPagePrefix) + std::string(ui::kStartPage);
}

bool isPageUri(std::string_view uri) {
    return uri.starts_with(kPagePrefix);
}

WebKitWebView* createPageView(PageHooks hooks) {
    const WebKitLibrary* library = webKit();
    if (library == nullptr) {
        return nullptr;
    }
    const WebKitLibrary& wk = *library;
    auto shared = std::make_shared<const PageHooks>(std::move(hooks));
    ObjectRef<WebKitWebContext> context = createContext(wk);
    ObjectRef<WebKitUserContentManager> content = createContent(wk, shared);
    ObjectRef<WebKitSettings> settings = createSettings(wk);

    auto* view = static_cast<WebKitWebView*>(
        g_object_new(wk.webkit_web_view_get_type(), "web-context", context.get(),
                     "user-content-manager", content.get(), "settings", settings.get(), nullptr));
    g_signal_connect_data(view, "decide-policy", G_CALLBACK(onDecidePolicy), holdHooks(shared),
                          &dropHooks, GConnectFlags{});
    g_signal_connect(view, "context-menu", G_CALLBACK(onContextMenu), nullptr);
    g_signal_connect(view, "create", G_CALLBACK(onCreate), nullptr);
    wk.webkit_web_view_load_uri(view, pageStartUri().c_str());
    return view;
}

void runInPage(WebKitWebView* view, const std::string& script) {
    webKit()->webkit_web_view_evaluate_javascript(view, script.c_str(),
                                                  static_cast<gssize>(script.size()), nullptr,
                                                  nullptr, nullptr, nullptr, nullptr);
}

} // namespace playtally::gtk
