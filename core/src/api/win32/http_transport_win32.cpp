// WinHTTP under the transport seam, in asynchronous mode. WinHTTP's own time-outs are per step
// and, when receiving, per packet, so a peer that trickles its handshake or its answer never
// trips them. Here each step is started and the calling thread waits on an event until WinHTTP
// reports the step done or the call's one deadline passes (proxy discovery, which WinHTTP does
// inside the send step, included); a late call is ended by closing its request handle.
//
// WinHTTP may still call back after the close, until it reports the handle closing. So what a
// callback touches (the step's outcome, the body being sent, the read buffer) lives in a record
// that the request handle owns a share of, given up only on that last notification. Redirects
// are never followed: a 3xx is the answer, so the Authorization header stays with its host.
// Certificate checks stay on; trust comes from the system's root store alone.

#include "api/win32/http_transport_win32.h"

#include "api/call_cutoff.h"
#include "locking/guarded.h"
#include "platform/win32/unique_handles.h"
#include "platform/win32/wide_text.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <expected>
#include <memory>
#include <set>
#include <string>
#include <vector>
#include <winhttp.h>

namespace playtally {
namespace {

using Clock = std::chrono::steady_clock;

using win32::LocalPtr;
using win32::narrow;
using win32::UniqueHandle;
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

constexpr DWORD kReadChunk = 16 * 1024;

// One call as WinHTTP's callbacks see it. A step's outcome is written before `done` is set and
// the event signalled; the caller reads it only after seeing `done`.
struct Call {
    UniqueHandle wake{CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    std::atomic<bool> done{false};
    DWORD error = 0;
    DWORD count = 0; // bytes available, or bytes read
    std::wstring headers;
    std::string body;
    std::vector<char> buffer = std::vector<char>(kReadChunk);

    void finish(DWORD stepError, DWORD stepCount) {
        error = stepError;
        count = stepCount;
        done.store(true, std::memory_order_release);
        SetEvent(wake.get());
    }
};

// The request handle's share of its call, freed by the handle's last notification.
using CallShare = std::shared_ptr<Call>;

void CALLBACK onStatus(HINTERNET, DWORD_PTR context, DWORD status, void* info, DWORD infoLength) {
    // WinHTTP hands the context value back as an integer.
    auto* share = reinterpret_cast<CallShare*>(context); // NOLINT(performance-no-int-to-ptr)
    if (share == nullptr) {
        return; // the connection handle, which has no call
    }
    Call& call = **share;
    switch (status) {
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
        call.finish(0, 0);
        break;
    case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
        call.finish(0, *static_cast<DWORD*>(info));
        break;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
        call.finish(0, infoLength);
        break;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
        call.finish(static_cast<WINHTTP_ASYNC_RESULT*>(info)->dwError, 0);
        break;
    case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
        delete share;
        break;
    default:
        break;
    }
}

class WinHttpTransport final : public HttpTransport {
public:
    explicit WinHttpTransport(InternetHandle session) : session_(std::move(session)) {}

    HttpResult send(const HttpRequest& request, std::chrono::milliseconds timeLimit) override {
        const auto deadline = Clock::now() + timeLimit;
        auto call = std::make_shared<Call>();
        if (!call->wake) {
            return std::unexpected(failure("CreateEventW", GetLastError()));
        }
        const InFlight registered(*this, call);
        HttpResult result = exchange(request, deadline, call);
        if (!result && cutoff_.passed()) {
            result.error().cutOff = true;
        }
        return result;
    }

    void endCallsBy(Clock::time_point latest) override {
        cutoff_.set(latest);
        // Named, not a temporary of the loop's range: that would let go of the lock before the
        // loop ran, while calls ending on other threads change the set.
        const auto inFlight = inFlight_.lock();
        for (const Call* call : *inFlight) {
            SetEvent(call->wake.get());
        }
    }

private:
    // Keeps a call where endCallsBy can wake it, for as long as its caller waits on it.
    class InFlight {
    public:
        InFlight(WinHttpTransport& transport, const CallShare& call)
            : transport_(transport), call_(call.get()) {
            transport_.inFlight_.lock()->insert(call_);
        }
        ~InFlight() { transport_.inFlight_.lock()->erase(call_); }
        InFlight(const InFlight&) = delete;
        InFlight& operator=(const InFlight&) = delete;

    private:
        WinHttpTransport& transport_;
        const Call* call_;
    };

    // Waits for the step just started; its count (bytes available or read) once WinHTTP reports
    // it done, a failure when WinHTTP reports one or the deadline (or the transport's cut-off)
    // passes first.
    std::expected<DWORD, TransportFailure> awaitStep(Call& call, const char* step,
                                                     Clock::time_point deadline) const {
        while (!call.done.load(std::memory_order_acquire)) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                cutoff_.deadlineFor(deadline) - Clock::now());
            if (left.count() <= 0) {
                return std::unexpected(timedOut());
            }
            WaitForSingleObject(call.wake.get(),
                                static_cast<DWORD>(std::min<long long>(left.count(), 0x7fffffff)));
        }
        if (call.error != 0) {
            return std::unexpected(failure(step, call.error));
        }
        return call.count;
    }

    // Starts one asynchronous step with `start` (a WinHTTP call that reports whether it began)
    // and waits for it, as `awaitStep`.
    template <class Start>
    std::expected<DWORD, TransportFailure> runStep(Call& call, const char* step,
                                                   Clock::time_point deadline, Start start) const {
        call.done = false;
        if (!start()) {
            return std::unexpected(failure(step, GetLastError()));
        }
        return awaitStep(call, step, deadline);
    }

    HttpResult exchange(const HttpRequest& request, Clock::time_point deadline,
                        const CallShare& call) {
        const auto url = splitUrl(request.url);
        if (!url) {
            return std::unexpected(url.error());
        }
        // Declared before the request handle, so that it is closed after it.
        InternetHandle connection(WinHttpConnect(session_.get(), url->host.c_str(), url->port, 0));
        if (!connection) {
            return std::unexpected(failure("WinHttpConnect", GetLastError()));
        }
        auto handle = openRequest(connection.get(), wide(request.method), *url);
        if (!handle) {
            return std::unexpected(handle.error());
        }
        const HINTERNET h = handle->get();
        const auto context = prepare(h, deadline, call);
        if (!context) {
            return std::unexpected(context.error());
        }
        if (auto sent = sendRequest(h, request, *context, deadline, *call); !sent) {
            return std::unexpected(sent.error());
        }
        if (auto received = runStep(*call, "WinHttpReceiveResponse", deadline,
                                    [h] { return WinHttpReceiveResponse(h, nullptr); });
            !received) {
            return std::unexpected(received.error());
        }
        const auto status = statusCode(h);
        if (!status) {
            return std::unexpected(status.error());
        }
        if (*status == kProxyAuthenticationRequired || isProxyConnectAnswer(h)) {
            return std::unexpected(proxyAnswered(*status));
        }
        auto body = readBody(h, deadline, *call);
        if (!body) {
            return std::unexpected(body.error());
        }
        return HttpResponse{*status, std::move(*body), dateHeader(h)};
    }

    // The parts of an address that the connect and open steps take.
    struct UrlParts {
        std::wstring host;
        INTERNET_PORT port = 0;
        std::wstring object; // path and query
        bool secure = false;
    };

    static std::expected<UrlParts, TransportFailure> splitUrl(const std::string& address) {
        const std::wstring url = wide(address);
        URL_COMPONENTS parts{};
        parts.dwStructSize = sizeof parts;
        parts.dwSchemeLength = static_cast<DWORD>(-1);
        parts.dwHostNameLength = static_cast<DWORD>(-1);
        parts.dwUrlPathLength = static_cast<DWORD>(-1);
        parts.dwExtraInfoLength = static_cast<DWORD>(-1);
        if (!WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts)) {
            return std::unexpected(failure("WinHttpCrackUrl", GetLastError()));
        }
        return UrlParts{std::wstring(parts.lpszHostName, parts.dwHostNameLength), parts.nPort,
                        std::wstring(parts.lpszUrlPath, parts.dwUrlPathLength) +
                            std::wstring(parts.lpszExtraInfo, parts.dwExtraInfoLength),
                        parts.nScheme == INTERNET_SCHEME_HTTPS};
    }

    static std::expected<InternetHandle, TransportFailure>
    openRequest(HINTERNET connection, const std::wstring& method, const UrlParts& url) {
        // The address arrives escaped exactly as the service expects; WinHTTP must not redo it.
        DWORD flags = WINHTTP_FLAG_ESCAPE_DISABLE | WINHTTP_FLAG_ESCAPE_DISABLE_QUERY;
        if (url.secure) {
            flags |= WINHTTP_FLAG_SECURE;
        }
        InternetHandle handle(WinHttpOpenRequest(connection, method.c_str(), url.object.c_str(),
                                                 nullptr, WINHTTP_NO_REFERER,
                                                 WINHTTP_DEFAULT_ACCEPT_TYPES, flags));
        if (!handle) {
            return std::unexpected(failure("WinHttpOpenRequest", GetLastError()));
        }
        return handle;
    }

    // Sets up the request handle: no redirects, WinHTTP's own limits, the call's share. The
    // context value its callbacks receive.
    static std::expected<DWORD_PTR, TransportFailure>
    prepare(HINTERNET h, Clock::time_point deadline, const CallShare& call) {
        if (!neverRedirect(h)) {
            return std::unexpected(failure("WinHttpSetOption(redirects)", GetLastError()));
        }
        // WinHTTP's own per-step limits only bound what its threads go on doing for a request
        // that was closed late; the call itself ends by the deadline.
        const auto stepLimit = static_cast<int>(std::clamp<long long>(
            std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count(), 1,
            0x7fffffff));
        WinHttpSetTimeouts(h, stepLimit, stepLimit, stepLimit, stepLimit);
        const DWORD_PTR context = giveShare(h, call);
        if (context == 0) {
            return std::unexpected(failure("WinHttpSetOption(context)", GetLastError()));
        }
        return context;
    }

    // The headers and the body live in the call, which WinHTTP may still read after a late close.
    std::expected<DWORD, TransportFailure> sendRequest(HINTERNET h, const HttpRequest& request,
                                                       DWORD_PTR context,
                                                       Clock::time_point deadline,
                                                       Call& call) const {
        std::string headerText;
        for (const auto& [name, value] : request.headers) {
            headerText += name + ": " + value + "\r\n";
        }
        call.headers = wide(headerText);
        call.body = request.body;
        const auto bodyLength = static_cast<DWORD>(call.body.size());
        return runStep(call, "WinHttpSendRequest", deadline, [&] {
            return WinHttpSendRequest(
                h, call.headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : call.headers.c_str(),
                static_cast<DWORD>(call.headers.size()),
                bodyLength == 0 ? WINHTTP_NO_REQUEST_DATA : call.body.data(), bodyLength,
                bodyLength, context);
        });
    }

    static std::expected<int, TransportFailure> statusCode(HINTERNET h) {
        DWORD status = 0;
        DWORD statusSize = sizeof status;
        if (!WinHttpQueryHeaders(h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                 WINHTTP_HEADER_NAME_BY_INDEX, &status, &statusSize,
                                 WINHTTP_NO_HEADER_INDEX)) {
            return std::unexpected(failure("WinHttpQueryHeaders", GetLastError()));
        }
        return static_cast<int>(status);
    }

    // Whether WinHTTP reports the answer as the proxy's reply to its tunnel request; a WinHTTP
    // too old to know the option cannot tell, and only the 407 check above applies.
    static bool isProxyConnectAnswer(HINTERNET h) {
        BOOL fromProxy = FALSE;
        DWORD size = sizeof fromProxy;
        return WinHttpQueryOption(h, WINHTTP_OPTION_IS_PROXY_CONNECT_RESPONSE, &fromProxy, &size) &&
               fromProxy;
    }

    // The answer's Date header, empty when it had none.
    static std::string dateHeader(HINTERNET h) {
        // An HTTP date is 29 characters; the room is for odd forms, which the reader refuses.
        wchar_t date[64] = {};
        DWORD dateSize = sizeof date;
        if (!WinHttpQueryHeaders(h, WINHTTP_QUERY_DATE, WINHTTP_HEADER_NAME_BY_INDEX, date,
                                 &dateSize, WINHTTP_NO_HEADER_INDEX)) {
            return {};
        }
        return narrow(std::wstring_view(date, dateSize / sizeof(wchar_t)));
    }

    // Asks for what has arrived and reads it, chunk by chunk, until the answer ends.
    std::expected<std::string, TransportFailure> readBody(HINTERNET h, Clock::time_point deadline,
                                                          Call& call) const {
        std::string body;
        for (;;) {
            const auto available = runStep(call, "WinHttpQueryDataAvailable", deadline,
                                           [h] { return WinHttpQueryDataAvailable(h, nullptr); });
            if (!available) {
                return std::unexpected(available.error());
            }
            if (*available == 0) {
                return body;
            }
            if (*available > kAnswerBodyLimit - body.size()) {
                return std::unexpected(answerTooLong());
            }
            const DWORD wanted = std::min<DWORD>(*available, kReadChunk);
            const auto read = runStep(call, "WinHttpReadData", deadline, [&] {
                return WinHttpReadData(h, call.buffer.data(), wanted, nullptr);
            });
            if (!read) {
                return std::unexpected(read.error());
            }
            body.append(call.buffer.data(), *read);
        }
    }

    // Either switch will do; a WinHTTP that knows neither must not send this request.
    static bool neverRedirect(HINTERNET request) {
        DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
        DWORD disabled = WINHTTP_DISABLE_REDIRECTS;
        const bool byPolicy =
            WinHttpSetOption(request, WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);
        const bool byFeature =
            WinHttpSetOption(request, WINHTTP_OPTION_DISABLE_FEATURE, &disabled, sizeof disabled);
        return byPolicy || byFeature;
    }

    // Hands the request handle its share of the call, which its closing notification frees.
    // The context value that the callbacks receive; 0 when it could not be set. The send step
    // passes the same value again, since that call sets the context too.
    static DWORD_PTR giveShare(HINTERNET request, const CallShare& call) {
        auto* share = new CallShare(call);
        auto context = reinterpret_cast<DWORD_PTR>(share);
        if (!WinHttpSetOption(request, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context)) {
            delete share; // no context, so no closing notification will free it
            return 0;
        }
        return context;
    }

    InternetHandle session_;
    CallCutoff cutoff_;
    // Taken last: calls are made with the caller's own locks held.
    Guarded<std::set<const Call*>, TakenLast> inFlight_;
};

// `proxy` names the proxy of WINHTTP_ACCESS_TYPE_NAMED_PROXY; the other types take none.
InternetHandle openSession(DWORD accessType, const std::wstring& proxy = {}) {
    // No agent name: the User-Agent header comes with each request like every other header.
    InternetHandle session(WinHttpOpen(nullptr, accessType,
                                       proxy.empty() ? WINHTTP_NO_PROXY_NAME : proxy.c_str(),
                                       WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC));
    // Set on the session, the callback serves every handle made from it.
    if (session && WinHttpSetStatusCallback(session.get(), &onStatus,
                                            WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS |
                                                WINHTTP_CALLBACK_FLAG_HANDLES,
                                            0) == WINHTTP_INVALID_STATUS_CALLBACK) {
        session.reset();
    }
    return session;
}

// The transport over `session`; one whose every call fails when WinHttpOpen did.
std::unique_ptr<HttpTransport> transportOf(InternetHandle session) {
    if (!session) {
        return makeUnavailableTransport(failure("WinHttpOpen", GetLastError()).message);
    }
    return std::make_unique<WinHttpTransport>(std::move(session));
}

} // namespace

std::unique_ptr<HttpTransport> makeHttpTransport() {
    return makeHttpTransport(std::string());
}

// The Linux transport keeps the file name it is given; here it is unused.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
std::unique_ptr<HttpTransport> makeHttpTransport(std::string /*extraCaFile*/) {
    // The system's proxy settings where this WinHTTP knows them, else WinHTTP's own.
    InternetHandle session = openSession(WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY);
    if (!session) {
        session = openSession(WINHTTP_ACCESS_TYPE_DEFAULT_PROXY);
    }
    return transportOf(std::move(session));
}

std::unique_ptr<HttpTransport> makeWinHttpTransportThroughProxy(const std::string& proxy) {
    return transportOf(openSession(WINHTTP_ACCESS_TYPE_NAMED_PROXY, wide(proxy)));
}

} // namespace playtally
