// The rules both shells share: guarded hooks, the first exit code, the tray icon's id.

#include "shell/shell_rules.h"
#include "support/fake_shell.h"

#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>

namespace playtally {
namespace {

TEST(RunGuarded, catches_and_logs_what_threw_without_the_exception_text) {
    testing::internal::CaptureStderr();
    const bool ran = runGuarded("the tray menu hook",
                                [] { throw std::runtime_error("args: secret-page-text"); });
    const std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(ran);
    EXPECT_NE(logged.find("the tray menu hook"), std::string::npos) << logged;
    EXPECT_EQ(logged.find("secret-page-text"), std::string::npos) << logged;
}

TEST(RunGuarded, runs_a_function_that_returns_without_a_word) {
    int calls = 0;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(runGuarded("a task", [&] { ++calls; }));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(calls, 1);
}

TEST(CallHook, passes_its_arguments_and_skips_a_missing_hook) {
    std::string got;
    const std::function<void(std::string_view)> hook = [&](std::string_view id) { got = id; };
    callHook("the tray menu hook", hook, std::string_view("quit"));
    EXPECT_EQ(got, "quit");
    callHook("the tray menu hook", std::function<void(std::string_view)>(), "open");
    EXPECT_EQ(got, "quit");
}

struct SetupCase {
    const char* name;
    std::function<bool(Shell&)> setup;
    bool ready;
};

class RunSetup : public ::testing::TestWithParam<SetupCase> {};

TEST_P(RunSetup, is_ready_only_when_the_hook_says_so_without_throwing) {
    test_support::FakeShell shell;
    ShellHooks hooks;
    hooks.setup = GetParam().setup;
    testing::internal::CaptureStderr();
    const bool ready = runSetup(hooks, shell);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(ready, GetParam().ready);
}

INSTANTIATE_TEST_SUITE_P(
    Hooks, RunSetup,
    ::testing::Values(
        SetupCase{"none", nullptr, true}, SetupCase{"ready", [](Shell&) { return true; }, true},
        SetupCase{"failed", [](Shell&) { return false; }, false},
        SetupCase{"threw", [](Shell&) -> bool { throw std::runtime_error("no state"); }, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ExitOnce, keeps_the_first_code) {
    ExitOnce exit;
    EXPECT_FALSE(exit.requested());
    EXPECT_EQ(exit.code(), 0);
    EXPECT_TRUE(exit.request(3));
    EXPECT_FALSE(exit.request(0));
    EXPECT_TRUE(exit.requested());
    EXPECT_EQ(exit.code(), 3);
}

TEST(TrayIdentity, answers_for_the_named_icon_while_it_is_shown) {
    TrayIdentity tray;
    EXPECT_FALSE(tray.is("main"));
    tray.name("main");
    EXPECT_FALSE(tray.is("main")); // named, not shown yet
    tray.setShown(true);
    EXPECT_TRUE(tray.is("main"));
    EXPECT_FALSE(tray.is("other"));
    tray.setShown(false);
    EXPECT_FALSE(tray.is("main"));
}

} // namespace
} // namespace playtally
