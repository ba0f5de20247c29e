#include "shell/win32/page_serving.h"

#include "shell/win32/com_objects.h"
#include "shell/win32/page_origin.h"
#include "ui/assets.h"

#include <shlwapi.h>

namespace playtally::win32 {
namespace {

// A page file's bytes for its response to read; none when out of memory.
ComPtr<IStream> fileContent(const ui::Asset& asset) {
    return ComPtr<IStream>::adopt(::SHCreateMemStream(
        reinterpret_cast<const BYTE*>(asset.bytes.data()), static_cast<UINT>(asset.bytes.size())));
}

// The content security policy that every answer carries, a missing file's too.
std::wstring policyHeader() {
    return L"Content-Security-Policy: " + wide(ui::contentSecurityPolicy());
}

// A page file's type, and the policy.
std::wstring fileHeaders(const ui::Asset& asset) {
    return L"Content-Type: " + wide(asset.contentType) + L"\r\n" + policyHeader();
}

} // namespace

bool isPageUrl(const std::optional<std::string>& url) {
    return url && pagePath(*url);
}

ComPtr<ICoreWebView2NavigationStartingEventHandler>
navigationGuard(std::function<void()> onNewDocument) {
    return makeCallback<ICoreWebView2NavigationStartingEventHandler>(
        [onNewDocument = std::move(onNewDocument)](ICoreWebView2*,
                                                   ICoreWebView2NavigationStartingEventArgs* args) {
            if (!isPageUrl(readText([&](LPWSTR* uri) { return args->get_Uri(uri); }))) {
                return args->put_Cancel(TRUE);
            }
            if (onNewDocument) {
                onNewDocument();
            }
            return S_OK;
        });
}

ComPtr<ICoreWebView2NewWindowRequestedEventHandler> newWindowRefusal() {
    return makeCallback<ICoreWebView2NewWindowRequestedEventHandler>(
        [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
            return args->put_Handled(TRUE);
        });
}

ComPtr<ICoreWebView2WebResourceRequestedEventHandler>
pageServer(std::function<ICoreWebView2Environment*()> environment) {
    return makeCallback<ICoreWebView2WebResourceRequestedEventHandler>(
        [environment = std::move(environment)](
            ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) -> HRESULT {
            ICoreWebView2Environment* const maker = environment();
            ComPtr<ICoreWebView2WebResourceRequest> request;
            if (!maker || FAILED(args->get_Request(request.put()))) {
                return S_OK;
            }
            const auto url = readText([&](LPWSTR* uri) { return request->get_Uri(uri); });
            const auto path = url ? pagePath(*url) : std::nullopt;
            ComPtr<ICoreWebView2WebResourceResponse> response;
            if (const auto asset = path ? ui::findAsset(*path) : std::nullopt) {
                const auto content = fileContent(*asset);
                if (!content) {
                    return E_OUTOFMEMORY;
                }
                maker->CreateWebResourceResponse(content.get(), 200, L"OK",
                                                 fileHeaders(*asset).c_str(), response.put());
            } else {
                maker->CreateWebResourceResponse(nullptr, 404, L"Not Found", policyHeader().c_str(),
                                                 response.put());
            }
            return response ? args->put_Response(response.get()) : S_OK;
        });
}

} // namespace playtally::win32
