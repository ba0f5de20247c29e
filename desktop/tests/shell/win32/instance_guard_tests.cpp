// The instance guard's mutex and what a second start hands over.

#include "shell/win32/instance_guard.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace playtally::win32 {
namespace {

// Builds an id ending in this test process's id, so guards in test processes that run at the same
// time never share a mutex.
std::string uniqueAppId(const char* name) {
    return std::string("app.playtally.desktop.test.") + name + "." +
           std::to_string(::GetCurrentProcessId());
}

TEST(InstanceGuard, second_guard_of_a_session_is_not_first_until_the_first_is_gone) {
    const std::string appId = uniqueAppId("guard");
    {
        // `first` holds the id until the closing brace below, where it is destroyed.
        const InstanceGuard first(appId);
        EXPECT_TRUE(first.first());
        // A temporary guard under the same id, made while `first` still lives, is refused; the
        // temporary ends with the expression.
        EXPECT_FALSE(InstanceGuard(appId).first());
        // A different id has its own mutex, so this guard is not refused.
        EXPECT_TRUE(InstanceGuard(appId + ".other").first());
    }
    // `first` is gone by now, so the id is free and a fresh guard is first again.
    EXPECT_TRUE(InstanceGuard(appId).first());
}

// Wraps `data`'s own buffer with a chosen tag and byte count, without copying it, so `data` must
// outlive the struct; the non-const reference supplies the non-const pointer the struct's data
// field takes.
COPYDATASTRUCT copyData(ULONG_PTR tag, std::wstring& data, size_t bytes) {
    return {tag, static_cast<DWORD>(bytes), data.data()};
}

TEST(HandOver, survives_the_trip) {
    // The cases cover non-ASCII text, an empty argument, no arguments at all, and an empty working
    // directory.
    for (const HandOver& start : {HandOver{L"C:\\Users\\Zoë", {L"--background", L"", L"ü ß"}},
                                  HandOver{L"C:\\", {}}, HandOver{L"", {L"x"}}}) {
        std::wstring data = encodeHandOver(start);
        EXPECT_EQ(decodeHandOver(copyData(kHandOverTag, data, data.size() * sizeof(wchar_t))),
                  start);
    }
}

TEST(HandOver, foreign_or_damaged_data_is_refused) {
    std::wstring data = encodeHandOver({L"C:\\", {L"--background"}});
    const size_t bytes = data.size() * sizeof(wchar_t);
    // A tag that is not the hand-over's own is refused.
    EXPECT_EQ(decodeHandOver(copyData(kHandOverTag + 1, data, bytes)), std::nullopt);
    // An odd byte count splits a wchar_t in half.
    EXPECT_EQ(decodeHandOver(copyData(kHandOverTag, data, bytes - 1)), std::nullopt);
    // One character short of the full message.
    EXPECT_EQ(decodeHandOver(copyData(kHandOverTag, data, bytes - sizeof(wchar_t))), std::nullopt);
    EXPECT_EQ(decodeHandOver(copyData(kHandOverTag, data, 0)), std::nullopt);
    // A null buffer that claims four bytes.
    EXPECT_EQ(decodeHandOver(COPYDATASTRUCT{kHandOverTag, 4, nullptr}), std::nullopt);
}

TEST(HandOver, this_start_has_the_working_directory) {
    wchar_t directory[MAX_PATH] = {};
    ::GetCurrentDirectoryW(MAX_PATH, directory);
    // thisStart reports the directory GetCurrentDirectoryW gives for this process.
    EXPECT_EQ(thisStart().workingDirectory, directory);
}

} // namespace
} // namespace playtally::win32
