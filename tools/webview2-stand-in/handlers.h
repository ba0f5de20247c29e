#pragma once
// The handlers registered for one event, held (counted) from add_ to remove_, or until the
// browser closes.

#include "platform/win32/com_ptr.h"
#include "shell/win32/webview2_api.h"

#include <utility>
#include <vector>

namespace webview2_stand_in {

template <class Handler> class Handlers {
public:
    HRESULT add(Handler* handler, EventRegistrationToken* token) {
        if (!handler || !token) {
            return E_POINTER;
        }
        token->value = ++lastToken_;
        list_.emplace_back(token->value, playtally::win32::ComPtr<Handler>(handler));
        return S_OK;
    }
    // An unknown token is no error: removing twice is harmless.
    HRESULT remove(EventRegistrationToken token) {
        std::erase_if(list_, [&](const auto& entry) { return entry.first == token.value; });
        return S_OK;
    }
    // Calls every handler registered now; one may remove itself or another while it runs.
    template <class... Args> void raise(Args... args) {
        std::vector<playtally::win32::ComPtr<Handler>> called;
        called.reserve(list_.size());
        for (const auto& entry : list_) {
            called.emplace_back(entry.second.get());
        }
        for (const auto& handler : called) {
            handler->Invoke(args...);
        }
    }
    void clear() { list_.clear(); }
    bool empty() const { return list_.empty(); }

private:
    std::vector<std::pair<INT64, playtally::win32::ComPtr<Handler>>> list_;
    INT64 lastToken_ = 0;
};

} // namespace webview2_stand_in
