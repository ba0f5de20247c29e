/*
 * Decides and changes, through a LoginEntry, whether the tracker starts at sign-in, and builds the
 * command text for it. The forms without arguments run the same logic on the system's entry and
 * start command.
 */
#include "system/start_at_login.h"

namespace playtally {

bool isStartAtLoginEnabled(LoginEntry& entry) {
    return entry.command().has_value() && !entry.switchedOffByUser();
}

bool setStartAtLogin(LoginEntry& entry, bool enabled, const std::optional<std::string>& command) {
    if (enabled) {
        entry.switchOn(command);
    } else {
        entry.switchOff();
    }
    // Reports the state read back from the entry, so a switch that did not take returns false
    // instead of the requested value.
    return isStartAtLoginEnabled(entry);
}

void repairStartAtLogin(LoginEntry& entry, const std::optional<std::string>& command) {
    const std::optional<std::string> current = entry.command();
    // Any difference counts, letter case included: the path is compared as bytes.
    if (current && command && *current != *command) {
        entry.rewrite(*command);
    }
}

std::string quotedStartCommand(std::string_view executablePath) {
    return "\"" + std::string(executablePath) + "\" --background";
}

std::string execStartCommand(std::string_view executablePath) {
    std::string command = "\"";
    for (const char c : executablePath) {
        // Each of these characters gets a backslash and a percent sign is doubled: a$b%c becomes
        // a\$b%%c inside the quotes.
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            command.push_back('\\');
        } else if (c == '%') {
            command.push_back('%');
        }
        command.push_back(c);
    }
    return command + "\" --background";
}

std::string executablePathFromLink(std::string_view linkText, bool textNamesAFile) {
    constexpr std::string_view kDeletedMark = " (deleted)";
    // When textNamesAFile is set, the suffix is part of the name and is kept.
    if (!textNamesAFile && linkText.ends_with(kDeletedMark)) {
        linkText.remove_suffix(kDeletedMark.size());
    }
    return std::string(linkText);
}

bool isStartAtLoginEnabled() {
    return isStartAtLoginEnabled(*systemLoginEntry());
}

bool setStartAtLogin(bool enabled) {
    return setStartAtLogin(*systemLoginEntry(), enabled, startCommand());
}

void repairStartAtLogin() {
    repairStartAtLogin(*systemLoginEntry(), startCommand());
}

} // namespace playtally
