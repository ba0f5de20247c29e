#pragma once
// WebKitGTK, loaded when the window is made instead of when the program starts.
//
// Most runs of the program never open the window, yet a program linked against WebKitGTK pays
// for it on every run: loading the library and its JavaScript engine costs some 35 MB of
// resident memory before any page exists. So the program is not linked against it; its window
// process (see window_process.h) takes the few functions it calls from the library when it makes
// the window. The headers still give the types and the functions' signatures.

#include <webkit2/webkit2.h>

namespace playtally::gtk {

#define PLAYTALLY_WEBKIT_FUNCTIONS(X)                                                              \
    X(jsc_value_is_string)                                                                         \
    X(jsc_value_to_string)                                                                         \
    X(soup_message_headers_append)                                                                 \
    X(soup_message_headers_new)                                                                    \
    X(webkit_javascript_result_get_js_value)                                                       \
    X(webkit_navigation_action_get_request)                                                        \
    X(webkit_navigation_policy_decision_get_navigation_action)                                     \
    X(webkit_policy_decision_ignore)                                                               \
    X(webkit_policy_decision_use)                                                                  \
    X(webkit_response_policy_decision_is_mime_type_supported)                                      \
    X(webkit_security_manager_register_uri_scheme_as_secure)                                       \
    X(webkit_settings_new_with_settings)                                                           \
    X(webkit_uri_request_get_uri)                                                                  \
    X(webkit_uri_scheme_request_finish_with_response)                                              \
    X(webkit_uri_scheme_request_get_uri)                                                           \
    X(webkit_uri_scheme_response_new)                                                              \
    X(webkit_uri_scheme_response_set_content_type)                                                 \
    X(webkit_uri_scheme_response_set_http_headers)                                                 \
    X(webkit_uri_scheme_response_set_status)                                                       \
    X(webkit_user_content_manager_add_script)                                                      \
    X(webkit_user_content_manager_new)                                                             \
    X(webkit_user_content_manager_register_script_message_handler)                                 \
    X(webkit_user_script_new)                                                                      \
    X(webkit_user_script_unref)                                                                    \
    X(webkit_web_context_get_security_manager)                                                     \
    X(webkit_web_context_new_ephemeral)                                                            \
    X(webkit_web_context_register_uri_scheme)                                                      \
    X(webkit_web_context_set_cache_model)                                                          \
    X(webkit_web_view_evaluate_javascript)                                                         \
    X(webkit_web_view_get_type)                                                                    \
    X(webkit_web_view_load_uri)

// The functions of the loaded library, under their own names: `webKit()->webkit_web_view_load_uri`.
struct WebKitLibrary {
// `name` is the member being declared, not an expression: parentheses have no place there.
#define PLAYTALLY_WEBKIT_MEMBER(name)                                                              \
    decltype(&::name) name = nullptr; // NOLINT(bugprone-macro-parentheses)
    PLAYTALLY_WEBKIT_FUNCTIONS(PLAYTALLY_WEBKIT_MEMBER)
#undef PLAYTALLY_WEBKIT_MEMBER
};

// Loads the library on the first call; null when it or one of the functions is missing. The
// library stays loaded for the rest of the run: the GObject types it registers cannot be undone.
const WebKitLibrary* webKit();

} // namespace playtally::gtk
