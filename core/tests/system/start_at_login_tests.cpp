/*
 * Runs the login-entry contract against an in-memory registry world and an XDG autostart world in
 * a temporary folder. It then checks each backend's own rules: how start commands are quoted and
 * escaped, how an executable path is read back from a link, and how the Run and StartupApproved
 * values decide the state. The remaining tests cover how the autostart desktop file is written,
 * parsed, rewritten and removed. Each world pairs a LoginEntry with a way to mimic the desktop's
 * own switch-off, so the shared checks run unchanged on both backends.
 */
#include "start_at_login_contract.h"
#include "system/fake_registry.h"
#include "system/start_at_login_registry.h"
#include "system/start_at_login_xdg.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace playtally {
namespace {

namespace fs = std::filesystem;
constexpr auto kUser = RegistryRoot::currentUser;

// A folder of its own for each test, removed afterwards.
class TempFolder {
public:
    TempFolder() {
        // Shared across all instances, so two TempFolders made in one test get distinct names. The
        // test name only keeps the folders readable.
        static std::atomic<int> counter{0};
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        path_ = fs::temp_directory_path() /
                ("playtally-login-" + std::to_string(counter++) + "-" + info->name());
        // Clears anything left over from an earlier run under the same name before the folder is
        // recreated empty.
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const fs::path& path, std::string_view text) {
    // The temporary stream writes and closes within this statement. Binary mode stops line endings
    // from being translated, which the CRLF case below relies on.
    std::ofstream(path, std::ios::binary) << text;
}

class FakeRegistryWorld final : public LoginWorld {
public:
    LoginEntry& entry() override { return entry_; }
    // Writes a binary StartupApproved value under the same value name the Run entry uses, as the
    // desktop's startup settings would.
    void userSwitchesOff() override {
        registry.setValue(kUser, kStartupApprovedKeyPath, kRunValueName,
                          {registry_type::binary, {0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}});
    }
    bool userSwitchOffRecorded() override {
        // Any value under that name counts as recorded, whatever its bytes. Switching on is
        // expected to delete it.
        return registry.value(kUser, kStartupApprovedKeyPath, kRunValueName).has_value();
    }

    // Public so tests can seed values or inspect what the entry wrote.
    FakeRegistry registry;

private:
    // Declared after registry, so the registry is already constructed when the entry takes a
    // reference to it; members are initialised in declaration order.
    RegistryLoginEntry entry_{registry};
};

class XdgWorld final : public LoginWorld {
public:
    LoginEntry& entry() override { return entry_; }
    void userSwitchesOff() override {
        // Appends to whatever the entry wrote, so the Hidden line ends up after the file's
        // existing keys.
        std::ofstream(file(), std::ios::binary | std::ios::app) << "Hidden=true\n";
    }
    bool userSwitchOffRecorded() override {
        // A plain substring search: any occurrence of the text counts, wherever it sits in the
        // file.
        return readFile(file()).find("Hidden=true") != std::string::npos;
    }
    fs::path file() const { return folder.path() / "autostart" / kAutostartFileName; }

    TempFolder folder;

private:
    // Declared after folder so the temporary path exists when the entry is built. The autostart
    // subfolder itself is left for setStartAtLogin to create.
    XdgAutostartEntry entry_{folder.path() / "autostart"};
};

// Each maker's name becomes the parameter part of the test names through loginWorldName.
INSTANTIATE_TEST_SUITE_P(
    Entries, LoginEntryContract,
    testing::Values(LoginWorldMaker{"RunKeyInMemory",
                                    []() -> std::unique_ptr<LoginWorld> {
                                        return std::make_unique<FakeRegistryWorld>();
                                    }},
                    LoginWorldMaker{"XdgAutostart",
                                    []() -> std::unique_ptr<LoginWorld> {
                                        return std::make_unique<XdgWorld>();
                                    }}),
    loginWorldName);

TEST(StartCommand, windows_form_quotes_the_path_and_adds_background) {
    EXPECT_EQ(quotedStartCommand(R"(C:\Apps\Tracker\tracker.exe)"),
              R"("C:\Apps\Tracker\tracker.exe" --background)");
    // A space in the path stays inside the quotes, so the whole path is one argument.
    EXPECT_EQ(quotedStartCommand(R"(C:\Program Files\Play Tally\tracker.exe)"),
              R"("C:\Program Files\Play Tally\tracker.exe" --background)");
}

TEST(StartCommand, exec_form_escapes_what_the_exec_line_would_interpret) {
    const struct {
        std::string_view path;
        std::string_view command;
    } cases[] = {
        {"/opt/playtally/playtally-desktop", R"("/opt/playtally/playtally-desktop" --background)"},
        {"/home/a b/pt", R"("/home/a b/pt" --background)"},
        {R"(/x/"q"/$HOME/`id`/b\s/100%/pt)",
         R"("/x/\"q\"/\$HOME/\`id\`/b\\s/100%%/pt" --background)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(execStartCommand(c.path), c.command) << c.path;
    }
}

// A trailing " (deleted)" is stripped only when namesAFile is false. A real file with that name is
// kept whole, and a doubled mark loses only the last one. A mark in the middle of the path, or one
// without the space before it, is kept.
TEST(StartCommand, executable_path_from_link_drops_the_mark_of_a_replaced_file) {
    const struct {
        std::string_view link;
        bool namesAFile;
        std::string_view path;
    } cases[] = {
        {"/usr/bin/playtally-desktop", true, "/usr/bin/playtally-desktop"},
        // Upgraded or removed by the package manager while running.
        {"/usr/bin/playtally-desktop (deleted)", false, "/usr/bin/playtally-desktop"},
        {"/home/a b/pt (deleted)", false, "/home/a b/pt"},
        // A file that is really named so, and one whose own name ends so before the mark.
        {"/opt/pt (deleted)", true, "/opt/pt (deleted)"},
        {"/opt/pt (deleted) (deleted)", false, "/opt/pt (deleted)"},
        // Only a mark at the end, after a space, is the kernel's.
        {"/opt/pt (deleted)/pt", false, "/opt/pt (deleted)/pt"},
        {"/opt/pt(deleted)", false, "/opt/pt(deleted)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(executablePathFromLink(c.link, c.namesAFile), c.path) << c.link;
    }
}

// Windows' own rule for the StartupApproved value: the lowest bit of the first byte.
TEST(RunKeyEntry, state_follows_the_run_value_and_the_first_approved_byte) {
    // Traced from the table: with no Run value the entry is always off. With one, it is off only
    // when the approved value's first byte has its lowest bit set (0x03, 0x07, 0x01). A missing
    // key, a missing value or empty data reads on, and bytes after the first are ignored.
    const struct {
        std::string_view name;
        bool runValue;
        bool approvedKey;
        std::optional<std::vector<std::uint8_t>> approved;
        bool enabled;
    } cases[] = {
        {"no run value, approved on", false, true, std::vector<std::uint8_t>{0x02}, false},
        {"no run value, approved off", false, true, std::vector<std::uint8_t>{0x03}, false},
        {"no run value, no approved key", false, false, std::nullopt, false},
        {"no approved key", true, false, std::nullopt, true},
        {"no approved value", true, true, std::nullopt, true},
        {"empty approved value", true, true, std::vector<std::uint8_t>{}, true},
        {"0x02", true, true, std::vector<std::uint8_t>{0x02, 0, 0, 0}, true},
        {"0x06", true, true, std::vector<std::uint8_t>{0x06}, true},
        {"0x03", true, true, std::vector<std::uint8_t>{0x03, 0, 0, 0}, false},
        {"0x07", true, true, std::vector<std::uint8_t>{0x07}, false},
        {"0x01 then on bytes", true, true, std::vector<std::uint8_t>{0x01, 0x02}, false},
    };
    for (const auto& c : cases) {
        FakeRegistry registry;
        if (c.runValue) {
            registry.setString(kUser, kRunKeyPath, kRunValueName, "anything");
        }
        if (c.approvedKey) {
            // Creates the StartupApproved key with no values in it, which is distinct from having
            // no key at all.
            registry.key(kUser, kStartupApprovedKeyPath);
        }
        if (c.approved) {
            registry.setValue(kUser, kStartupApprovedKeyPath, kRunValueName,
                              {registry_type::binary, *c.approved});
        }
        RegistryLoginEntry entry(registry);
        EXPECT_EQ(isStartAtLoginEnabled(entry), c.enabled) << c.name;
    }
}

TEST(RunKeyEntry, only_string_types_count_as_a_run_value) {
    FakeRegistry registry;
    RegistryLoginEntry entry(registry);
    // A DWORD under the Run name does not count as a command. An expandable string does, and it is
    // left unexpanded.
    registry.setDword(kUser, kRunKeyPath, kRunValueName, 1);
    EXPECT_FALSE(isStartAtLoginEnabled(entry));
    registry.setString(kUser, kRunKeyPath, kRunValueName, "%APPS%\\t.exe",
                       registry_type::expandString);
    EXPECT_TRUE(isStartAtLoginEnabled(entry));
}

TEST(RunKeyEntry, switching_on_writes_a_string_value_and_deletes_the_approved_switch) {
    FakeRegistry registry;
    registry.setValue(kUser, kStartupApprovedKeyPath, kRunValueName,
                      {registry_type::binary, {0x03, 0, 0, 0}});
    // A neighbouring value under another name must survive the switch-on, so only this entry's
    // approval is deleted.
    registry.setValue(kUser, kStartupApprovedKeyPath, "Other", {registry_type::binary, {0x03}});
    RegistryLoginEntry entry(registry);
    const std::string command = R"("C:\Program Files\Play Tally\tracker.exe" --background)";

    EXPECT_TRUE(setStartAtLogin(entry, true, command));
    const auto written = registry.value(kUser, kRunKeyPath, kRunValueName);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->type, registry_type::string);
    EXPECT_EQ(written->data, registryStringData(command)); // with its terminating NUL
    EXPECT_FALSE(registry.value(kUser, kStartupApprovedKeyPath, kRunValueName));
    EXPECT_TRUE(registry.value(kUser, kStartupApprovedKeyPath, "Other"));
}

TEST(RunKeyEntry, switching_off_leaves_the_approved_value) {
    FakeRegistry registry;
    RegistryLoginEntry entry(registry);
    registry.setString(kUser, kRunKeyPath, kRunValueName, "cmd");
    registry.setString(kUser, kRunKeyPath, "OtherApp", "other");
    registry.setValue(kUser, kStartupApprovedKeyPath, kRunValueName,
                      {registry_type::binary, {0x02}});
    // Switching off deletes only this entry's Run value. Other programs' Run values and the
    // StartupApproved value are left as they were.
    EXPECT_FALSE(setStartAtLogin(entry, false, "cmd"));
    EXPECT_FALSE(registry.value(kUser, kRunKeyPath, kRunValueName));
    EXPECT_TRUE(registry.value(kUser, kRunKeyPath, "OtherApp"));
    EXPECT_TRUE(registry.value(kUser, kStartupApprovedKeyPath, kRunValueName));
}

// The Run write fails here, so the call reports the previous state (no Run value, so off) and the
// approved value is not deleted.
TEST(RunKeyEntry, refused_run_key_changes_nothing_and_reports_the_old_state) {
    FakeRegistry registry;
    registry.key(kUser, kRunKeyPath).refused = true;
    registry.setValue(kUser, kStartupApprovedKeyPath, kRunValueName,
                      {registry_type::binary, {0x03}});
    RegistryLoginEntry entry(registry);
    EXPECT_FALSE(setStartAtLogin(entry, true, "cmd"));
    EXPECT_TRUE(registry.value(kUser, kStartupApprovedKeyPath, kRunValueName));
}

TEST(XdgEntry, fresh_entry_is_a_desktop_file_whose_exec_is_the_command) {
    XdgWorld world;
    const std::string command = execStartCommand("/opt/play tally/pt");
    ASSERT_TRUE(setStartAtLogin(world.entry(), true, command));
    // The whole file is compared, so the group header, key order and trailing newline are fixed.
    EXPECT_EQ(readFile(world.file()), "[Desktop Entry]\n"
                                      "Type=Application\n"
                                      "Name=Playtally\n"
                                      "Comment=Playtally desktop tracker\n"
                                      "Exec=\"/opt/play tally/pt\" --background\n"
                                      "Terminal=false\n");
}

TEST(XdgEntry, exec_line_escapes_round_trip_and_never_split_the_line) {
    XdgWorld world;
    // The path holds a backslash, a newline that would start a fake Hidden line, and a tab.
    // Escaping must keep all of it on the Exec line, and command() must decode it back to the same
    // string.
    const std::string command = execStartCommand("/tmp/a\\b\nHidden=true\t/ x");
    ASSERT_TRUE(setStartAtLogin(world.entry(), true, command));
    EXPECT_EQ(world.entry().command(), command);
    EXPECT_TRUE(isStartAtLoginEnabled(world.entry()));
    const std::string text = readFile(world.file());
    EXPECT_EQ(text.find("\nHidden"), std::string::npos) << text;
}

TEST(XdgEntry, desktop_switch_offs_read_off_and_switching_on_keeps_other_keys) {
    const struct {
        std::string_view name;
        std::string_view file;
        bool enabled;
    } cases[] = {
        {"hidden", "[Desktop Entry]\nExec=pt\nHidden=true\n", false},
        {"gnome off", "[Desktop Entry]\nExec=pt\nX-GNOME-Autostart-enabled=false\n", false},
        {"spaces around =", "[Desktop Entry]\nExec = pt\nHidden = true\n", false},
        {"hidden false", "[Desktop Entry]\nExec=pt\nHidden=false\n", true},
        {"gnome on", "[Desktop Entry]\nExec=pt\nX-GNOME-Autostart-enabled=true\n", true},
        {"other group", "[Desktop Entry]\nExec=pt\n[Desktop Action x]\nHidden=true\n", true},
        {"comment", "[Desktop Entry]\nExec=pt\n# Hidden=true\n", true},
        {"no exec", "[Desktop Entry]\nName=Playtally\n", false},
        {"exec outside the group", "[Other]\nExec=pt\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        XdgWorld world;
        fs::create_directories(world.file().parent_path());
        writeFile(world.file(), c.file);
        EXPECT_EQ(isStartAtLoginEnabled(world.entry()), c.enabled);
    }

    XdgWorld world;
    fs::create_directories(world.file().parent_path());
    // The rewrite replaces Exec, keeps unrelated keys such as Name and the delay, and drops both
    // switch-off keys. It writes LF line endings in place of CRLF.
    writeFile(world.file(), "[Desktop Entry]\r\nName=Playtally\r\nExec=old\r\n"
                            "X-GNOME-Autostart-Delay=10\r\nHidden=true\r\n"
                            "X-GNOME-Autostart-enabled=false\r\n");
    EXPECT_TRUE(setStartAtLogin(world.entry(), true, "new"));
    EXPECT_EQ(readFile(world.file()),
              "[Desktop Entry]\nName=Playtally\nExec=new\nX-GNOME-Autostart-Delay=10\n");
}

TEST(XdgEntry, switching_off_removes_the_file) {
    XdgWorld world;
    ASSERT_TRUE(setStartAtLogin(world.entry(), true, "pt"));
    // Switching off deletes the desktop file rather than marking it hidden.
    EXPECT_FALSE(setStartAtLogin(world.entry(), false, "pt"));
    EXPECT_FALSE(fs::exists(world.file()));
}

TEST(XdgEntry, without_a_usable_config_folder_start_at_login_stays_off) {
    // With no config folder at all, switching on cannot write anything and reports off.
    XdgAutostartEntry nowhere(std::nullopt);
    EXPECT_FALSE(setStartAtLogin(nowhere, true, "pt"));

    TempFolder folder;
    // A plain file sits where the autostart folder belongs. The entry must fail without replacing
    // it, and the file's text is checked afterwards.
    writeFile(folder.path() / "autostart", "a file where the folder belongs");
    XdgAutostartEntry blocked(folder.path() / "autostart");
    EXPECT_FALSE(setStartAtLogin(blocked, true, "pt"));
    EXPECT_EQ(readFile(folder.path() / "autostart"), "a file where the folder belongs");
}

} // namespace
} // namespace playtally
