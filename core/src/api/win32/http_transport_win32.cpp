// WinHTTP under the transport seam. WinHTTP only knows per-step time-outs (resolve, connect,
// send, receive), so the one overall limit is kept here: before each blocking step every
// time-out is set to what is left of it, and the clock is checked after each step. Certificate
// checks stay on; trust comes from the system's root store alone.

#include "api/http_transport.h"
#include "platform/win32/unique_handles.h"
#include "platform/win32/wide_text.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <winhttp.h>

namespace playtally {
namespace {

using Clock = std::chrono::steady_clock;

using win32::LocalPtr;
using win32::narrow;
using win32::wide;

void closeInternetHandle(HINTERNET handle) {
    WinHttpCloseHandle(handle);
}
using InternetHandle = Unique<HINTERNET, closeInternetHandle>;

// WinHTTP's own description of its error codes lives in winhttp.dll's message table.
TransportFailure failure(const char* step, DWORD error) {
    LocalPtr<wchar_t> text;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE |
                           FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       GetModuleHandleW(L"winhttp.dll"), error, 0,
                       reinterpret_cast<wchar_t*>(text.put()), 0, nullptr);
    std::string message = std::string(step) + " failed with error " + std::to_string(error);
    if (length > 0) {
        std::string described = narrow({text.get(), length});
        while (!described.empty() && (described.back() == '\n' || described.back() == '\r' ||
                                      described.back() == ' ' || described.back() == '.')) {
            described.pop_back();
        }
        message += ": " + described;
    }
    return TransportFailure{std::move(message)};
}

TransportFailure timedOut() {
    return TransportFailure{"the operation timed out"};
}

// Sets every per-step time-out to what is left of the overall limit. False when nothing is left.
bool limitNextStep(HINTERNET request, Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
        return false;
    }
    const int ms = static_cast<int>(std::min<long long>(left, 0x7fffffff));
    WinHttpSetTimeouts(request, ms, ms, ms, ms);
    DWORD responseMs = static_cast<DWORD>(ms);
    // Older WinHTTP versions lack this option; the receive time-out above still bounds the wait.
    WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &responseMs,
                     sizeof responseMs);
    return true;
}

class WinHttpTransport final : public HttpTransport {
public:
    explicit WinHttpTransport(InternetHandle session) : session_(std::move(session)) {}

    HttpResult send(const HttpRequest& request, std::chrono::milliseconds timeLimit) override {
        const auto deadline = Clock::now() + timeLimit;

        const std::wstring url = wide(request.url);
        URL_COMPONENTS parts{};
        parts.dwStructSize = sizeof parts;
        parts.dwSchemeLength = static_cast<DWORD>(-1);
        parts.dwHostNameLength = static_cast<DWORD>(-1);
        parts.dwUrlPathLength = static_cast<DWORD>(-1);
        parts.dwExtraInfoLength = static_cast<DWORD>(-1);
        if (!WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts)) {
            return std::unexpected(failure("WinHttpCrackUrl", GetLastError()));
        }
        const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
        const std::wstring object = std::wstring(parts.lpszUrlPath, parts.dwUrlPathLength) +
                                    std::wstring(parts.lpszExtraInfo, parts.dwExtraInfoLength);
        const std::wstring method = wide(request.method);

        InternetHandle connection(WinHttpConnect(session_.get(), host.c_str(), parts.nPort, 0));
        if (!connection) {
            return std::unexpected(failure("WinHttpConnect", GetLastError()));
        }
        // The address arrives escaped exactly as the service expects; WinHTTP must not redo it.
        DWORD flags = WINHTTP_FLAG_ESCAPE_DISABLE | WINHTTP_FLAG_ESCAPE_DISABLE_QUERY;
        if (parts.nScheme == INTERNET_SCHEME_HTTPS) {
            flags |= WINHTTP_FLAG_SECURE;
        }
        InternetHandle handle(WinHttpOpenRequest(connection.get(), method.c_str(), object.c_str(),
                                                 nullptr, WINHTTP_NO_REFERER,
                                                 WINHTTP_DEFAULT_ACCEPT_TYPES, flags));
        if (!handle) {
            return std::unexpected(failure("WinHttpOpenRequest", GetLastError()));
        }
        const HINTERNET h = handle.get();

        std::string headerText;
        for (const auto& [name, value] : request.headers) {
            headerText += name + ": " + value + "\r\n";
        }
        const std::wstring headers = wide(headerText);

        if (!limitNextStep(h, deadline)) {
            return std::unexpected(timedOut());
        }
        const DWORD bodyLength = static_cast<DWORD>(request.body.size());
        if (!WinHttpSendRequest(
                h, headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
                static_cast<DWORD>(headers.size()),
                bodyLength == 0 ? WINHTTP_NO_REQUEST_DATA : const_cast<char*>(request.body.data()),
                bodyLength, bodyLength, 0)) {
            return std::unexpected(failure("WinHttpSendRequest", GetLastError()));
        }
        if (!limitNextStep(h, deadline)) {
            return std::unexpected(timedOut());
        }
        if (!WinHttpReceiveResponse(h, nullptr)) {
            return std::unexpected(failure("WinHttpReceiveResponse", GetLastError()));
        }

        DWORD status = 0;
        DWORD statusSize = sizeof status;
        if (!WinHttpQueryHeaders(h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                 WINHTTP_HEADER_NAME_BY_INDEX, &status, &statusSize,
                                 WINHTTP_NO_HEADER_INDEX)) {
            return std::unexpected(failure("WinHttpQueryHeaders", GetLastError()));
        }

        std::string body;
        for (;;) {
            if (!limitNextStep(h, deadline)) {
                return std::unexpected(timedOut());
            }
            DWORD available = 0;
            if (!WinHttpQueryDataAvailable(h, &available)) {
                return std::unexpected(failure("WinHttpQueryDataAvailable", GetLastError()));
            }
            if (available == 0) {
                break;
            }
            const std::size_t start = body.size();
            body.resize(start + available);
            DWORD read = 0;
            if (!WinHttpReadData(h, body.data() + start, available, &read)) {
                return std::unexpected(failure("WinHttpReadData", GetLastError()));
            }
            body.resize(start + read);
        }
        if (Clock::now() > deadline) {
            return std::unexpected(timedOut());
        }
        return HttpResponse{static_cast<int>(status), std::move(body)};
    }

private:
    InternetHandle session_;
};

} // namespace

std::unique_ptr<HttpTransport> makeHttpTransport() {
    return makeHttpTransport(std::string());
}

std::unique_ptr<HttpTransport> makeHttpTransport(std::string /*extraCaFile*/) {
    // No agent name: the User-Agent header comes with each request like every other header.
    // The system's proxy settings where this WinHTTP knows them, else WinHTTP's own.
    HINTERNET session = WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                                    WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    if (session == nullptr) {
        session = WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                              WINHTTP_NO_PROXY_BYPASS, 0);
    }
    if (session == nullptr) {
        return makeUnavailableTransport(failure("WinHttpOpen", GetLastError()).message);
    }
    return std::make_unique<WinHttpTransport>(InternetHandle(session));
}

} // namespace playtally
