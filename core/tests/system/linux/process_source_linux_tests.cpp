// The Linux process source against this machine's /proc and, when Xvfb is installed, a private
// X server on which the test plays the window manager's part.

#include "../../state/temp_folder.h"
#include "../recording_process_source.h"
#include "system/process_snapshot.h"
#include "system/process_source.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <poll.h>
#include <pwd.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>

extern char** environ;

namespace playtally {
namespace {

namespace fs = std::filesystem;
using test_support::pathsOf;
using test_support::processesOf;
using test_support::RecordingSource;
using test_support::TempFolder;
using ::testing::Contains;
using ::testing::Not;

// posix_spawn's argument list: pointers into argv, ended by a null pointer.
std::vector<char*> spawnArguments(std::vector<std::string>& argv) {
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (std::string& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    return args;
}

bool flagged(const std::vector<RunningProcess>& processes, const std::string& path) {
    return std::ranges::any_of(
        processes, [&](const RunningProcess& p) { return p.path == path && p.hasWindow; });
}

// A child process that ends when the test is done with it.
class Child {
public:
    Child(const std::string& program, std::vector<std::string> argv) {
        std::vector<char*> args = spawnArguments(argv);
        if (posix_spawn(&pid_, program.c_str(), nullptr, nullptr, args.data(), environ) != 0)
            pid_ = -1;
    }
    ~Child() { stop(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    void stop() {
        if (pid_ <= 0)
            return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

// Waits until the kernel has finished starting the spawned child: its image link names the program
// and its command line is in place (the link changes first, the arguments a moment later).
void waitForImage(pid_t pid, const std::string& image) {
    const std::string proc = "/proc/" + std::to_string(pid);
    for (int i = 0; i < 500; ++i) {
        std::error_code error;
        std::ifstream commandLine(proc + "/cmdline");
        if (fs::read_symlink(proc + "/exe", error) == image && commandLine.peek() != EOF)
            return;
        usleep(2000);
    }
}

// Sets an environment variable for the life of the object, then puts back what was there.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : name_(name) {
        const char* saved = std::getenv(name);
        if (saved)
            previous_ = saved;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedVariable() {
        if (previous_)
            setenv(name_, previous_->c_str(), 1);
        else
            unsetenv(name_);
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name_;
    std::optional<std::string> previous_;
};

fs::path copyOfSleep(const fs::path& folder, const std::string& name) {
    fs::create_directories(folder);
    fs::path copy = folder / name;
    fs::copy_file("/bin/sleep", copy, fs::copy_options::overwrite_existing);
    return copy;
}

TEST(LinuxProcessSource, sees_itself_with_its_real_path) {
    ProcessScanner scanner;
    EXPECT_THAT(pathsOf(scanner.scan(false)),
                Contains(fs::read_symlink("/proc/self/exe").string()));
}

TEST(LinuxProcessSource, finds_a_started_program_by_path_once_and_forgets_it_when_it_ends) {
    TempFolder temp;
    const fs::path program = copyOfSleep(temp.path() / "Probe Game", "probe-game");
    Child child(program, {"probe-game", "30"});
    ASSERT_GT(child.pid(), 0);
    waitForImage(child.pid(), program);

    RecordingSource source;
    ProcessScanner scanner(source);
    EXPECT_THAT(pathsOf(scanner.scan(false)), Contains(program.string()));
    EXPECT_THAT(pathsOf(scanner.scan(false)), Contains(program.string()));
    EXPECT_EQ(std::ranges::count(source.imageQueries, static_cast<std::uint32_t>(child.pid())), 1);
    for (std::uint32_t pid : source.imageQueries)
        EXPECT_GE(pid, 5u);

    child.stop();
    EXPECT_THAT(pathsOf(scanner.scan(false)), Not(Contains(program.string())));
}

// Started as user `uid` (the test must run as root to pick another), in a child of its own.
pid_t startAs(uid_t uid, const fs::path& program, std::vector<std::string> argv) {
    std::vector<char*> args = spawnArguments(argv);
    const pid_t pid = fork();
    if (pid == 0) {
        if (setgroups(0, nullptr) == 0 && setgid(uid) == 0 && setuid(uid) == 0)
            execv(program.c_str(), args.data());
        _exit(127);
    }
    return pid;
}

// Another account's game runs beside this user's copy of it: only this user's is seen, and the
// other is dropped before its image is read.
TEST(LinuxProcessSource, another_user_s_process_is_not_seen_nor_read) {
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can start a process as another user";
    const passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    TempFolder temp;
    const fs::path folder = temp.path() / "Probe Game";
    const fs::path program = copyOfSleep(folder, "probe-game");
    for (const fs::path& open : {temp.path(), folder})
        fs::permissions(open, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    Child mine(program, {"probe-game", "30"});
    const pid_t theirs = startAs(nobody->pw_uid, program, {"probe-game", "30"});
    ASSERT_GT(theirs, 0);
    const auto stopTheirs = [theirs] {
        kill(theirs, SIGKILL);
        waitpid(theirs, nullptr, 0);
    };
    waitForImage(mine.pid(), program);
    waitForImage(theirs, program);

    RecordingSource source;
    ProcessScanner scanner(source);
    const std::vector<std::string> paths = pathsOf(scanner.scan(false));
    stopTheirs();
    EXPECT_EQ(std::ranges::count(paths, program.string()), 1) << "this user's copy alone";
    EXPECT_THAT(source.imageQueries, Contains(static_cast<std::uint32_t>(mine.pid())));
    EXPECT_THAT(source.imageQueries, Not(Contains(static_cast<std::uint32_t>(theirs))));
}

TEST(LinuxProcessSource, program_under_wine_is_reported_by_its_host_path) {
    // Stands in for a Proton game: the image is a loader, argv[0] the game's path on Z:.
    TempFolder temp;
    const fs::path loader = copyOfSleep(temp.path() / "Proton" / "bin", "wine64-preloader");
    const fs::path game = temp.path() / "steamapps" / "common" / "Foo" / "Foo.exe";
    std::string windowsPath = "Z:" + game.string();
    std::ranges::replace(windowsPath, '/', '\\');
    Child child(loader, {windowsPath, "30"});
    ASSERT_GT(child.pid(), 0);
    waitForImage(child.pid(), loader);

    ProcessScanner scanner;
    const std::vector<std::string> paths = pathsOf(scanner.scan(false));
    EXPECT_THAT(paths, Contains(game.string()));
    EXPECT_THAT(paths, Not(Contains(loader.string())));
}

TEST(LinuxProcessSource, without_a_display_no_process_is_flagged) {
    std::vector<RunningProcess> processes;
    {
        const ScopedVariable display("DISPLAY", ":65000"); // nothing listens there
        const ScopedVariable wayland("WAYLAND_DISPLAY", nullptr);
        ProcessScanner scanner;
        processes = processesOf(scanner.scan(true));
    }
    EXPECT_THAT(pathsOf(processes), Contains(fs::read_symlink("/proc/self/exe").string()));
    for (const RunningProcess& p : processes)
        EXPECT_FALSE(p.hasWindow) << p.path;
}

std::optional<std::string> findOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "/usr/bin:/bin";
    while (!rest.empty()) {
        const std::string_view dir = rest.substr(0, rest.find(':'));
        rest.remove_prefix(std::min(rest.size(), dir.size() + 1));
        const fs::path candidate = fs::path(dir) / name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate.string();
    }
    return std::nullopt;
}

// An Xvfb of our own on a display number it picks itself (-displayfd), so tests running side by
// side never fight over one.
class PrivateXServer {
public:
    explicit PrivateXServer(const std::string& xvfb) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        // It reports every display number it finds taken; that is no news to the test.
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::vector<std::string> argv = {"Xvfb", "-displayfd", "3", "-nolisten",
                                         "tcp",  "-screen",    "0", "640x480x24"};
        std::vector<char*> args = spawnArguments(argv);
        if (posix_spawn(&pid_, xvfb.c_str(), &actions, nullptr, args.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        std::string number;
        pollfd ready{fds[0], POLLIN, 0};
        char c = 0;
        while (pid_ > 0 && poll(&ready, 1, 10000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (!number.empty())
            display_ = ":" + number;
    }
    ~PrivateXServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

xcb_atom_t internAtom(xcb_connection_t* c, const std::string& name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

struct WindowKind {
    bool mapped = true;
    // A menu or a tooltip: placed by its program, never managed.
    bool overrideRedirect = false;
};

xcb_window_t createWindow(xcb_connection_t* c, xcb_screen_t* screen, std::uint32_t pid,
                          WindowKind kind = {}) {
    const xcb_window_t window = xcb_generate_id(c);
    const std::uint32_t overrideRedirect = kind.overrideRedirect ? 1 : 0;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 100, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_OVERRIDE_REDIRECT,
                      &overrideRedirect);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, internAtom(c, "_NET_WM_PID"),
                        XCB_ATOM_CARDINAL, 32, 1, &pid);
    if (kind.mapped)
        xcb_map_window(c, window);
    return window;
}

// A round trip, so the server has applied everything before the scanner looks.
void sync(xcb_connection_t* c) {
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

// A private X server with this test's connection to it, and programs (copies of sleep) started
// for the test to give windows to.
class OnPrivateDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        const std::optional<std::string> xvfb = findOnPath("Xvfb");
        if (!xvfb)
            GTEST_SKIP() << "Xvfb is not installed";
        server_.emplace(*xvfb);
        ASSERT_FALSE(server_->display().empty()) << "Xvfb did not start";
        int screenNumber = 0;
        connection = xcb_connect(server_->display().c_str(), &screenNumber);
        ASSERT_EQ(xcb_connection_has_error(connection), 0);
        screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    }
    void TearDown() override {
        if (connection != nullptr)
            xcb_disconnect(connection);
    }

    // Starts a program named `name` and waits until it runs; answers its path and process id.
    std::pair<std::string, std::uint32_t> start(const std::string& name) {
        const fs::path program = copyOfSleep(temp_.path(), name);
        const Child& child = *children_.emplace_back(
            std::make_unique<Child>(program, std::vector<std::string>{name, "30"}));
        waitForImage(child.pid(), program);
        return {program.string(), static_cast<std::uint32_t>(child.pid())};
    }

    // The scanner's answers on this display, once the server has applied everything asked of it.
    std::pair<std::vector<RunningProcess>, std::vector<RunningProcess>>
    scanWithAndWithoutWindows() {
        sync(connection);
        const ScopedVariable display("DISPLAY", server_->display().c_str());
        const ScopedVariable wayland("WAYLAND_DISPLAY", nullptr);
        ProcessScanner scanner;
        auto withWindows = processesOf(scanner.scan(true));
        return {std::move(withWindows), processesOf(scanner.scan(false))};
    }

    xcb_connection_t* connection = nullptr;
    xcb_screen_t* screen = nullptr;
    const std::string self = fs::read_symlink("/proc/self/exe").string();

private:
    std::optional<PrivateXServer> server_;
    TempFolder temp_;
    std::vector<std::unique_ptr<Child>> children_;
};

TEST_F(OnPrivateDisplay, flags_processes_whose_main_window_the_window_manager_lists) {
    const auto [dialogOnly, dialogPid] = start("dialog-only");
    const auto [unlisted, unlistedPid] = start("unlisted");

    // Play the window manager: list a main window of this test and a dialog of the first child;
    // the second child's window exists but is not listed.
    const xcb_window_t main =
        createWindow(connection, screen, static_cast<std::uint32_t>(getpid()));
    const xcb_window_t dialog = createWindow(connection, screen, dialogPid);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, dialog, XCB_ATOM_WM_TRANSIENT_FOR,
                        XCB_ATOM_WINDOW, 32, 1, &main);
    createWindow(connection, screen, unlistedPid);
    const xcb_window_t clients[] = {main, dialog};
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, screen->root,
                        internAtom(connection, "_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 32, 2,
                        clients);
    const auto [withWindows, withoutWindows] = scanWithAndWithoutWindows();

    EXPECT_TRUE(flagged(withWindows, self));
    EXPECT_THAT(pathsOf(withWindows), Contains(dialogOnly));
    EXPECT_FALSE(flagged(withWindows, dialogOnly));
    EXPECT_THAT(pathsOf(withWindows), Contains(unlisted));
    EXPECT_FALSE(flagged(withWindows, unlisted));
    EXPECT_FALSE(flagged(withoutWindows, self));
}

TEST_F(OnPrivateDisplay, without_a_window_manager_flags_the_root_s_shown_top_level_windows) {
    const auto [hidden, hiddenPid] = start("hidden");
    const auto [menuOnly, menuPid] = start("menu-only");

    // No window manager: nothing publishes _NET_CLIENT_LIST.
    createWindow(connection, screen, static_cast<std::uint32_t>(getpid()));
    createWindow(connection, screen, hiddenPid, {.mapped = false});
    createWindow(connection, screen, menuPid, {.overrideRedirect = true});
    const auto [processes, unused] = scanWithAndWithoutWindows();

    EXPECT_TRUE(flagged(processes, self));
    EXPECT_THAT(pathsOf(processes), Contains(hidden));
    EXPECT_FALSE(flagged(processes, hidden));
    EXPECT_THAT(pathsOf(processes), Contains(menuOnly));
    EXPECT_FALSE(flagged(processes, menuOnly));
}

// Listens where a compositor would, and accepts each client as it connects.
class ListeningSocket {
public:
    explicit ListeningSocket(const fs::path& path) : fd_(socket(AF_UNIX, SOCK_STREAM, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.string().copy(address.sun_path, sizeof(address.sun_path) - 1);
        if (bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
            listen(fd_, 4) != 0) {
            close(fd_);
            fd_ = -1;
        }
        address_ = address;
    }
    ~ListeningSocket() {
        for (int fd : open_)
            close(fd);
        if (fd_ >= 0)
            close(fd_);
    }
    ListeningSocket(const ListeningSocket&) = delete;
    ListeningSocket& operator=(const ListeningSocket&) = delete;

    bool usable() const { return fd_ >= 0; }

    // Connects a client in this process and accepts it; both ends stay open.
    bool connectClient() {
        const int client = socket(AF_UNIX, SOCK_STREAM, 0);
        open_.push_back(client);
        if (connect(client, reinterpret_cast<const sockaddr*>(&address_), sizeof(address_)) != 0)
            return false;
        const int accepted = accept(fd_, nullptr, nullptr);
        open_.push_back(accepted);
        return accepted >= 0;
    }

private:
    int fd_;
    sockaddr_un address_{};
    std::vector<int> open_;
};

TEST(LinuxProcessSource, under_wayland_the_compositor_s_clients_are_flagged) {
    TempFolder temp;
    const fs::path other = copyOfSleep(temp.path(), "not-a-client");
    Child otherChild(other, {"not-a-client", "30"});
    waitForImage(otherChild.pid(), other);
    ListeningSocket compositor(temp.path() / "wayland-7");
    ASSERT_TRUE(compositor.usable());
    ASSERT_TRUE(compositor.connectClient());
    // A client of some other socket in the same folder is not a compositor's client.
    ListeningSocket elsewhere(temp.path() / "wayland-8");
    ASSERT_TRUE(elsewhere.connectClient());

    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::string absolute = (temp.path() / "wayland-7").string();
    const std::string runtimeDir = temp.path().string();
    const std::string otherRuntimeDir = (temp.path() / "elsewhere").string();
    const struct {
        const char* name;
        const char* waylandDisplay;
        const char* runtimeDir;
        bool selfFlagged;
    } cases[] = {
        {"a name in the runtime folder", "wayland-7", runtimeDir.c_str(), true},
        {"a path", absolute.c_str(), otherRuntimeDir.c_str(), true},
        {"another compositor", "wayland-9", runtimeDir.c_str(), false},
        {"no Wayland session", nullptr, runtimeDir.c_str(), false},
        {"a name without a runtime folder", "wayland-7", nullptr, false},
    };
    for (const auto& c : cases) {
        std::vector<RunningProcess> processes;
        {
            const ScopedVariable display("DISPLAY", ":65000"); // no X server there
            const ScopedVariable wayland("WAYLAND_DISPLAY", c.waylandDisplay);
            const ScopedVariable runtime("XDG_RUNTIME_DIR", c.runtimeDir);
            ProcessScanner scanner;
            processes = processesOf(scanner.scan(true));
        }
        EXPECT_EQ(flagged(processes, self), c.selfFlagged) << c.name;
        EXPECT_THAT(pathsOf(processes), Contains(other.string())) << c.name;
        EXPECT_FALSE(flagged(processes, other.string())) << c.name;
    }
}

} // namespace
} // namespace playtally
