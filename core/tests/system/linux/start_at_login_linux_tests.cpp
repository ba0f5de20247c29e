// Start at login on this machine: the autostart file lands in $XDG_CONFIG_HOME/autostart and
// names the running executable.

#include "system/start_at_login.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <iostream>
#include <sstream>
#include <unistd.h>

namespace playtally {
namespace {

namespace fs = std::filesystem;

class ThisMachine : public testing::Test {
protected:
    void SetUp() override {
        config_ = fs::temp_directory_path() / ("playtally-autostart-" + std::to_string(getpid()));
        fs::remove_all(config_);
        const char* previous = std::getenv("XDG_CONFIG_HOME");
        if (previous != nullptr) {
            previous_ = previous;
        }
        setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
    }
    void TearDown() override {
        if (previous_) {
            setenv("XDG_CONFIG_HOME", previous_->c_str(), 1);
        } else {
            unsetenv("XDG_CONFIG_HOME");
        }
        fs::remove_all(config_);
    }

    fs::path file() const { return config_ / "autostart" / "playtally.desktop"; }
    std::string text() const {
        std::ifstream in(file());
        std::ostringstream all;
        all << in.rdbuf();
        return all.str();
    }

    fs::path config_;
    std::optional<std::string> previous_;
};

TEST_F(ThisMachine, start_command_names_the_running_executable) {
    EXPECT_EQ(startCommand(),
              "\"" + fs::read_symlink("/proc/self/exe").string() + "\" --background");
}

// Run by the test below in a copy of this test program: removes its own file, as a package
// upgrade replaces the program under a running tracker, and prints its start command.
TEST_F(ThisMachine, helper_prints_its_start_command_once_its_file_is_gone) {
    if (std::getenv("PLAYTALLY_REMOVE_OWN_FILE") == nullptr) {
        GTEST_SKIP() << "runs only as the helper of the test below";
    }
    fs::remove(fs::read_symlink("/proc/self/exe"));
    std::cout << "start command: " << startCommand().value_or("none") << "\n";
}

TEST_F(ThisMachine, start_command_names_the_path_of_an_executable_replaced_while_running) {
    const fs::path copy = config_ / "bin" / "playtally-desktop";
    fs::create_directories(copy.parent_path());
    fs::copy_file(fs::read_symlink("/proc/self/exe"), copy);
    const std::string run =
        "PLAYTALLY_REMOVE_OWN_FILE=1 '" + copy.string() +
        "' --gtest_filter=ThisMachine.helper_prints_its_start_command_once_its_file_is_gone";
    std::string output;
    // NOLINTNEXTLINE(bugprone-command-processor): the test's own line, quoted
    if (FILE* pipe = popen(run.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
            output.append(buffer, got);
        }
        EXPECT_EQ(pclose(pipe), 0) << output;
    }
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_THAT(output,
                testing::HasSubstr("start command: \"" + copy.string() + "\" --background\n"));
}

TEST_F(ThisMachine, switching_on_writes_the_autostart_file_under_xdg_config_home) {
    EXPECT_FALSE(isStartAtLoginEnabled());
    EXPECT_TRUE(setStartAtLogin(true));
    EXPECT_NE(text().find("\nExec=" + *startCommand() + "\n"), std::string::npos) << text();
    EXPECT_TRUE(isStartAtLoginEnabled());
    EXPECT_FALSE(setStartAtLogin(false));
    EXPECT_FALSE(fs::exists(file()));
}

TEST_F(ThisMachine, repair_rewrites_an_old_place_and_creates_nothing) {
    repairStartAtLogin();
    EXPECT_FALSE(fs::exists(file()));

    fs::create_directories(file().parent_path());
    std::ofstream(file()) << "[Desktop Entry]\nType=Application\nExec=\"/old/pt\" --background\n";
    repairStartAtLogin();
    EXPECT_EQ(text(), "[Desktop Entry]\nType=Application\nExec=" + *startCommand() + "\n");
}

} // namespace
} // namespace playtally
