#pragma once
// The name under which this PC asks to be paired, as the user will see it in the Playtally app.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace playtally {

// Where the PC's name comes from.
class DeviceNameSource {
public:
    virtual ~DeviceNameSource() = default;

    // The variable's value as UTF-8; none when it is unset or not valid Unicode.
    virtual std::optional<std::string> environmentVariable(std::string_view name) const = 0;

    // The system's own name for the machine, asked only when the environment names none. Linux
    // desktop sessions seldom export HOSTNAME; on Windows COMPUTERNAME is the whole rule and this
    // gives none.
    virtual std::optional<std::string> hostName() const = 0;
};

// The process environment and the machine's host name.
std::unique_ptr<DeviceNameSource> makeSystemDeviceNameSource();

// For tests: fixed variables and host name.
class FixedDeviceNameSource final : public DeviceNameSource {
public:
    std::map<std::string, std::string, std::less<>> variables;
    std::optional<std::string> host;

    std::optional<std::string> environmentVariable(std::string_view name) const override;
    std::optional<std::string> hostName() const override { return host; }
};

// COMPUTERNAME, else HOSTNAME, else the host name; white space collapsed to single spaces and
// trimmed; at most 80 characters; "Windows PC" when nothing is left.
std::string deviceName(const DeviceNameSource& source);

} // namespace playtally
