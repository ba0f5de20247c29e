#pragma once
// One running instance per user session. The first process holds a named mutex in the
// session's namespace; a later start finds the first one's hidden window by its class name,
// hands over its working directory and arguments with WM_COPYDATA, and ends.

#include "platform/win32/unique_handles.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace playtally::win32 {

class InstanceGuard {
public:
    explicit InstanceGuard(std::string_view appId);

    // False when another process of this user session holds the guard.
    bool first() const { return first_; }

private:
    UniqueHandle mutex_;
    bool first_ = true;
};

// What a second start passes to the running instance.
struct HandOver {
    std::wstring workingDirectory;
    std::vector<std::wstring> arguments; // without the program's own path

    bool operator==(const HandOver&) const = default;
};

// Marks a WM_COPYDATA as a hand-over of this program ("PLY1").
inline constexpr ULONG_PTR kHandOverTag = 0x504C5931;

// The working directory, then each argument, each followed by a NUL.
std::wstring encodeHandOver(const HandOver& handOver);
// None for data that is not a hand-over: another tag, an odd size, no final NUL.
std::optional<HandOver> decodeHandOver(const COPYDATASTRUCT& data);

// This process's own start.
HandOver thisStart();

// Sends the hand-over to the window of class `windowClass`, waiting a few seconds for it to
// appear (the first instance may still be starting). False when no instance took it.
bool handOverToRunningInstance(const std::wstring& windowClass, const HandOver& handOver);

} // namespace playtally::win32
