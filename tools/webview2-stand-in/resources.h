/*
 * The arguments object is built from a URI and a resource context; it wraps the URI in a Request
 * and keeps the host's answer in its response slot. The engine side takes that answer back as a
 * concrete Response through response(), and Response::read gathers what it was constructed with,
 * stream content included, into one Reading. madeHere tells a Response apart from a response
 * object of the host's own making. Members that are not modelled report their own method name to
 * unexpected instead of answering.
 */
#pragma once
// The objects of a web resource request: the request the engine raises, the response the host
// must make with the environment's CreateWebResourceResponse, and the event's arguments.

#include "object.h"
#include "platform/win32/com_ptr.h"

#include <map>
#include <optional>
#include <string>

namespace webview2_stand_in {

using playtally::win32::ComPtr;

class Response final : public Object<ICoreWebView2WebResourceResponse> {
public:
    // The headers arrive as one wide text, as in "Content-Type: text/html", while a Reading holds
    // them as a map from name to value.
    Response(IStream* content, int status, std::wstring reason, std::wstring headers);

    // True for a response that CreateWebResourceResponse made.
    static bool madeHere(ICoreWebView2WebResourceResponse* response);

    // What the engine reads of a response: everything it says, the whole content included.
    struct Reading {
        int status = 0;
        std::string reason;
        std::map<std::string, std::string> headers; // names in lower case
        std::optional<std::string> body;            // none when the content could not be read
    };
    Reading read() const;

    HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override;
    HRESULT STDMETHODCALLTYPE put_Content(IStream* content) override;
    HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpResponseHeaders**) override {
        return unexpected("get_Headers");
    }
    HRESULT STDMETHODCALLTYPE get_StatusCode(int* status) override;
    HRESULT STDMETHODCALLTYPE put_StatusCode(int status) override;
    HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* reason) override;
    HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR reason) override;

private:
    // Retiring drops only the content stream; status, reason and header text stay as they were.
    void retire() override { content_.reset(); }

    ComPtr<IStream> content_;
    int status_;
    std::wstring reason_;
    std::wstring headers_;
};

class Request final : public Object<ICoreWebView2WebResourceRequest> {
public:
    explicit Request(std::wstring uri) : Object("WebResourceRequest"), uri_(std::move(uri)) {}

    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override;
    // The request can be read but never changed: every put, like get_Headers, goes to unexpected
    // under its method name.
    HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR) override { return unexpected("put_Uri"); }
    HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override;
    HRESULT STDMETHODCALLTYPE put_Method(LPCWSTR) override { return unexpected("put_Method"); }
    HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override;
    HRESULT STDMETHODCALLTYPE put_Content(IStream*) override { return unexpected("put_Content"); }
    HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders**) override {
        return unexpected("get_Headers");
    }

private:
    std::wstring uri_;
};

class ResourceRequestedArgs final : public Object<ICoreWebView2WebResourceRequestedEventArgs> {
public:
    ResourceRequestedArgs(std::wstring uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context);

    // An unchecked static_cast, sound only while response_ is empty, which gives null, or holds a
    // Response.
    Response* response() const { return static_cast<Response*>(response_.get()); }

    HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override;
    HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** response) override;
    HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override;
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral**) override {
        return unexpected("GetDeferral");
    }
    HRESULT STDMETHODCALLTYPE
    get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) override;

private:
    void retire() override;

    ComPtr<ICoreWebView2WebResourceRequest> request_;
    ComPtr<ICoreWebView2WebResourceResponse> response_;
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT context_;
};

} // namespace webview2_stand_in
