#include "pairing/device_name.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace playtally {
namespace {

struct NameCase {
    std::string_view name;
    std::optional<std::string> computerName;
    std::optional<std::string> hostNameVariable;
    std::optional<std::string> host;
    std::string expected;
};

TEST(DeviceName, follows_computername_hostname_then_host_with_white_space_collapsed) {
    const std::string hundred(100, 'x');
    const NameCase cases[] = {
        {"computer name", "GAMING-RIG", "other", "host", "GAMING-RIG"},
        {"white space collapsed", "  Living \t\n Room  ", std::nullopt, std::nullopt,
         "Living Room"},
        {"unicode white space",
         "\xE3\x80\x80"
         "Den\xC2\xA0\xE2\x80\x83"
         "PC\xE2\x80\xA8",
         std::nullopt, std::nullopt, "Den PC"},
        {"hostname variable next", std::nullopt, "box", "host", "box"},
        {"host name last", std::nullopt, std::nullopt, "my-laptop", "my-laptop"},
        {"nothing", std::nullopt, std::nullopt, std::nullopt, "Windows PC"},
        // A set variable wins even when it holds only white space.
        {"blank computer name", " \t ", "box", "host", "Windows PC"},
        {"cut to eighty", hundred, std::nullopt, std::nullopt, std::string(80, 'x')},
        {"cut counts characters",
         [] {
             std::string s;
             for (int i = 0; i < 90; ++i) {
                 s += "\xC3\xA9";
             }
             return s;
         }(),
         std::nullopt, std::nullopt,
         [] {
             std::string s;
             for (int i = 0; i < 80; ++i) {
                 s += "\xC3\xA9";
             }
             return s;
         }()},
    };
    for (const auto& c : cases) {
        FixedDeviceNameSource source;
        if (c.computerName) {
            source.variables["COMPUTERNAME"] = *c.computerName;
        }
        if (c.hostNameVariable) {
            source.variables["HOSTNAME"] = *c.hostNameVariable;
        }
        source.host = c.host;
        EXPECT_EQ(deviceName(source), c.expected) << c.name;
    }
}

void setVariable(const char* name, const char* value) {
#ifdef _WIN32
    _putenv_s(name, value);
#else
    setenv(name, value, 1);
#endif
}

TEST(DeviceName, system_source_reads_the_process_environment) {
    setVariable("PLAYTALLY_TEST_DEVICE_NAME", "Den  PC");
    const auto source = makeSystemDeviceNameSource();
    EXPECT_EQ(source->environmentVariable("PLAYTALLY_TEST_DEVICE_NAME"), "Den  PC");
    EXPECT_EQ(source->environmentVariable("PLAYTALLY_TEST_UNSET_VARIABLE"), std::nullopt);
    EXPECT_FALSE(deviceName(*source).empty());
}

} // namespace
} // namespace playtally
