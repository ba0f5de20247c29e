// libcurl under the transport seam. An easy handle serves one call at a time, so the transport
// keeps a few: a call takes an idle one (or makes one) and gives it back, which lets several
// threads share one transport and still reuse connections. Nothing but the overall time limit
// is tuned: proxies, TLS and redirects stay at libcurl's defaults (which follow no redirect, so
// a 3xx is the answer), and certificate checks are never relaxed. The transport's cut-off is
// checked from libcurl's progress callback, which runs at least once a second while a call
// waits, a name lookup included. A call that ends during a lookup leaves the resolver's thread
// to finish alone (CURLOPT_QUICK_EXIT): waiting for it would hold the call for as long as the
// system's resolver likes, past the limit and the cut-off.

#include "api/build_settings.h"
#include "api/call_cutoff.h"
#include "api/http_transport.h"
#include "locking/guarded.h"

#include <curl/curl.h>
#include <memory>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <vector>

namespace playtally {
namespace {

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

// curl_global_init is not safe to race with other threads; the first transport does it once.
void initCurlOnce() {
    static const bool done = [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        return true;
    }();
    (void)done;
}

// The answer's body as it arrives, up to kAnswerBodyLimit.
struct AnswerBody {
    std::string bytes;
    bool tooLong = false;
};

// Taking fewer bytes than offered ends the transfer, which then fails with CURLE_WRITE_ERROR.
size_t appendBody(char* data, size_t size, size_t count, void* target) {
    auto& body = *static_cast<AnswerBody*>(target);
    const size_t offered = size * count;
    if (offered > kAnswerBodyLimit - body.bytes.size()) {
        body.tooLong = true;
        return 0;
    }
    body.bytes.append(data, offered);
    return offered;
}

// Adds the extra CA to the store libcurl has already filled with the system's roots, so the
// extra file widens trust instead of replacing it.
CURLcode addExtraCa(CURL*, void* sslContext, void* caFile) {
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
    if (store == nullptr ||
        X509_STORE_load_file(store, static_cast<const std::string*>(caFile)->c_str()) != 1) {
        return CURLE_SSL_CACERT_BADFILE;
    }
    return CURLE_OK;
}

// The last answer's Date header, empty when it had none.
std::string dateHeader(CURL* h) {
    curl_header* date = nullptr;
    if (curl_easy_header(h, "Date", 0, CURLH_HEADER, -1, &date) != CURLHE_OK) {
        return {};
    }
    return date->value;
}

// Non-zero ends the transfer, which then fails with CURLE_ABORTED_BY_CALLBACK.
int checkCutoff(void* cutoff, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const CallCutoff*>(cutoff)->passed() ? 1 : 0;
}

class CurlTransport final : public HttpTransport {
public:
    explicit CurlTransport(std::string extraCaFile) : extraCaFile_(std::move(extraCaFile)) {}

    HttpResult send(const HttpRequest& request, std::chrono::milliseconds timeLimit) override {
        EasyHandle handle = takeIdle();
        if (!handle) {
            return std::unexpected(TransportFailure{"couldn't start libcurl"});
        }
        HttpResult result = perform(handle.get(), request, timeLimit);
        giveBack(std::move(handle));
        if (!result && cutoff_.passed()) {
            result.error().cutOff = true;
        }
        return result;
    }

    void endCallsBy(CallCutoff::Clock::time_point latest) override { cutoff_.set(latest); }

private:
    EasyHandle takeIdle() {
        {
            const auto idle = idle_.lock();
            if (!idle->empty()) {
                EasyHandle handle = std::move(idle->back());
                idle->pop_back();
                return handle;
            }
        }
        return EasyHandle(curl_easy_init());
    }

    void giveBack(EasyHandle handle) { idle_.lock()->push_back(std::move(handle)); }

    HttpResult perform(CURL* h, const HttpRequest& request, std::chrono::milliseconds timeLimit) {
        curl_easy_reset(h); // forgets the last call's options, keeps the connection cache

        HeaderList headers;
        for (const auto& [name, value] : request.headers) {
            const std::string line = name + ": " + value;
            curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
            if (grown == nullptr) {
                return std::unexpected(TransportFailure{"out of memory"});
            }
            if (!headers) {
                headers.reset(grown); // the first line starts the list; the others join it in place
            }
        }

        AnswerBody body;
        char error[CURL_ERROR_SIZE] = {};
        curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L); // called from several threads
        curl_easy_setopt(h, CURLOPT_QUICK_EXIT, 1L);
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeLimit.count()));
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &appendBody);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &checkCutoff);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, &cutoff_);
        if (request.method == "GET") {
            curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        } else {
            curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        }
        if (!request.body.empty()) {
            curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(request.body.size()));
        }
        if (!extraCaFile_.empty()) {
            curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, &addExtraCa);
            curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, &extraCaFile_);
        }

        const CURLcode code = curl_easy_perform(h);
        if (body.tooLong) {
            return std::unexpected(answerTooLong());
        }
        if (code != CURLE_OK) {
            std::string message = curl_easy_strerror(code);
            if (error[0] != '\0') {
                message += ": ";
                message += error;
            }
            return std::unexpected(TransportFailure{std::move(message)});
        }
        long status = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        // libcurl fails a tunnel the proxy refused by itself; a forwarded request's 407 arrives as
        // a status.
        if (status == kProxyAuthenticationRequired) {
            return std::unexpected(proxyAnswered(static_cast<int>(status)));
        }
        return HttpResponse{static_cast<int>(status), std::move(body.bytes), dateHeader(h)};
    }

    std::string extraCaFile_;
    CallCutoff cutoff_;
    // Taken last: calls are made with the caller's own locks held.
    Guarded<std::vector<EasyHandle>, TakenLast> idle_;
};

} // namespace

std::unique_ptr<HttpTransport> makeHttpTransport() {
    return makeHttpTransport(std::string(build::kExtraCaFile));
}

std::unique_ptr<HttpTransport> makeHttpTransport(std::string extraCaFile) {
    initCurlOnce();
    return std::make_unique<CurlTransport>(std::move(extraCaFile));
}

} // namespace playtally
