#include "resources.h"

#include "locking/guarded.h"
#include "platform/win32/co_task_text.h"
#include "platform/win32/wide_text.h"
#include "text/ascii.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace webview2_stand_in {
namespace {

using playtally::win32::copyToCoTaskText;
using playtally::win32::narrow;

// Every response CreateWebResourceResponse made; responses are never freed (see Object).
using MadeResponses = playtally::Guarded<std::set<const ICoreWebView2WebResourceResponse*>>;

MadeResponses& madeResponses() {
    static auto* const instance = new MadeResponses;
    return *instance;
}

std::string trimmed(std::string text) {
    const auto space = [](unsigned char c) { return std::isspace(c) != 0; };
    text.erase(text.begin(), std::find_if_not(text.begin(), text.end(), space));
    text.erase(std::find_if_not(text.rbegin(), text.rend(), space).base(), text.end());
    return text;
}

// "Name: value" lines separated by CR LF, as CreateWebResourceResponse takes them.
std::map<std::string, std::string> parseHeaders(const std::string& text) {
    std::map<std::string, std::string> headers;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string line = text.substr(start, end - start);
        if (const size_t colon = line.find(':'); colon != std::string::npos) {
            headers[playtally::asciiLowered(trimmed(line.substr(0, colon)))] =
                trimmed(line.substr(colon + 1));
        } else if (!trimmed(line).empty()) {
            recordFault("a response header line without a colon: " + line);
        }
        start = end + 2;
    }
    return headers;
}

std::optional<std::string> readAll(IStream* stream) {
    std::string body;
    char buffer[4096];
    for (;;) {
        ULONG got = 0;
        const HRESULT result = stream->Read(buffer, sizeof(buffer), &got);
        if (FAILED(result)) {
            return std::nullopt;
        }
        body.append(buffer, got);
        if (result == S_FALSE || got == 0) {
            return body;
        }
    }
}

} // namespace

Response::Response(IStream* content, int status, std::wstring reason, std::wstring headers)
    : Object("WebResourceResponse"), content_(content), status_(status), reason_(std::move(reason)),
      headers_(std::move(headers)) {
    madeResponses().lock()->insert(this);
}

bool Response::madeHere(ICoreWebView2WebResourceResponse* response) {
    return madeResponses().lock()->contains(response);
}

Response::Reading Response::read() const {
    return {.status = status_,
            .reason = narrow(reason_),
            .headers = parseHeaders(narrow(headers_)),
            .body = content_ ? readAll(content_.get()) : std::string()};
}

HRESULT Response::get_Content(IStream** content) {
    if (const HRESULT entered = enter("get_Content"); FAILED(entered)) {
        return entered;
    }
    if (!content) {
        return E_POINTER;
    }
    *content = content_.get();
    if (*content) {
        (*content)->AddRef();
    }
    return S_OK;
}

HRESULT Response::put_Content(IStream* content) {
    if (const HRESULT entered = enter("put_Content"); FAILED(entered)) {
        return entered;
    }
    content_ = ComPtr<IStream>(content);
    return S_OK;
}

HRESULT Response::get_StatusCode(int* status) {
    if (const HRESULT entered = enter("get_StatusCode"); FAILED(entered)) {
        return entered;
    }
    if (!status) {
        return E_POINTER;
    }
    *status = status_;
    return S_OK;
}

HRESULT Response::put_StatusCode(int status) {
    if (const HRESULT entered = enter("put_StatusCode", status); FAILED(entered)) {
        return entered;
    }
    status_ = status;
    return S_OK;
}

HRESULT Response::get_ReasonPhrase(LPWSTR* reason) {
    if (const HRESULT entered = enter("get_ReasonPhrase"); FAILED(entered)) {
        return entered;
    }
    return copyToCoTaskText(reason_, reason);
}

HRESULT Response::put_ReasonPhrase(LPCWSTR reason) {
    if (const HRESULT entered = enter("put_ReasonPhrase"); FAILED(entered)) {
        return entered;
    }
    reason_ = reason ? reason : L"";
    return S_OK;
}

HRESULT Request::get_Uri(LPWSTR* uri) {
    if (const HRESULT entered = enter("get_Uri"); FAILED(entered)) {
        return entered;
    }
    return copyToCoTaskText(uri_, uri);
}

HRESULT Request::get_Method(LPWSTR* method) {
    if (const HRESULT entered = enter("get_Method"); FAILED(entered)) {
        return entered;
    }
    return copyToCoTaskText(L"GET", method);
}

HRESULT Request::get_Content(IStream** content) {
    if (const HRESULT entered = enter("get_Content"); FAILED(entered)) {
        return entered;
    }
    if (!content) {
        return E_POINTER;
    }
    *content = nullptr; // a GET carries none
    return S_OK;
}

ResourceRequestedArgs::ResourceRequestedArgs(std::wstring uri,
                                             COREWEBVIEW2_WEB_RESOURCE_CONTEXT context)
    : Object("WebResourceRequestedEventArgs"),
      request_(ComPtr<ICoreWebView2WebResourceRequest>::adopt(new Request(std::move(uri)))),
      context_(context) {}

void ResourceRequestedArgs::retire() {
    request_.reset();
    response_.reset();
}

HRESULT ResourceRequestedArgs::get_Request(ICoreWebView2WebResourceRequest** request) {
    if (const HRESULT entered = enter("get_Request"); FAILED(entered)) {
        return entered;
    }
    if (!request) {
        return E_POINTER;
    }
    *request = request_.get();
    (*request)->AddRef();
    return S_OK;
}

HRESULT ResourceRequestedArgs::get_Response(ICoreWebView2WebResourceResponse** response) {
    if (const HRESULT entered = enter("get_Response"); FAILED(entered)) {
        return entered;
    }
    if (!response) {
        return E_POINTER;
    }
    *response = response_.get();
    if (*response) {
        (*response)->AddRef();
    }
    return S_OK;
}

HRESULT ResourceRequestedArgs::put_Response(ICoreWebView2WebResourceResponse* response) {
    if (const HRESULT entered = enter("put_Response"); FAILED(entered)) {
        return entered;
    }
    if (response && !Response::madeHere(response)) {
        recordFault("a response not made by CreateWebResourceResponse");
        return E_INVALIDARG;
    }
    response_ = ComPtr<ICoreWebView2WebResourceResponse>(response);
    return S_OK;
}

HRESULT ResourceRequestedArgs::get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) {
    if (const HRESULT entered = enter("get_ResourceContext"); FAILED(entered)) {
        return entered;
    }
    if (!context) {
        return E_POINTER;
    }
    *context = context_;
    return S_OK;
}

} // namespace webview2_stand_in
