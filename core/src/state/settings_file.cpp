/*
 * Keeps one boolean setting in a small JSON object. Loading falls back to every setting off.
 * Saving writes a flushed temporary in the same folder and renames it over the file.
 */
#include "state/settings_file.h"

#include "platform/log.h"

#include <nlohmann/json.hpp>

namespace playtally {
namespace {

constexpr std::string_view kSettingsFileName = "settings.json";
constexpr const char* kDontCountAwayKey = "dontCountAway";

} // namespace

// Both separators are accepted: "dir/state.json" gives "dir/settings.json", and a bare
// "state.json" gives "settings.json".
std::string settingsFilePathBeside(const std::string& stateFilePath) {
    const auto separator = stateFilePath.find_last_of("/\\");
    const std::string folder =
        separator == std::string::npos ? std::string() : stateFilePath.substr(0, separator + 1);
    return folder + std::string(kSettingsFileName);
}

Settings loadSettings(const std::string& path, StateStorage& storage) {
    const auto bytes = storage.readFile(path);
    if (!bytes) {
        // A missing file is normal before the first save, so only an unreadable one is logged.
        if (bytes.error() == ReadFailure::unreadable) {
            logLine("settings file unreadable; every setting is off");
        }
        return {};
    }
    const auto json = nlohmann::json::parse(*bytes, nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        logLine("settings file garbled; every setting is off");
        return {};
    }
    Settings settings;
    if (const auto found = json.find(kDontCountAwayKey);
        found != json.end() && found->is_boolean()) {
        settings.dontCountAway = found->get<bool>();
    }
    return settings;
}

bool saveSettings(const std::string& path, const Settings& settings, StateStorage& storage) {
    const nlohmann::ordered_json json{{kDontCountAwayKey, settings.dontCountAway}};
    // The temporary sits in the target's folder, keeping the rename within one file system.
    const std::string temporary = path + ".tmp";
    return storage.createParentFolders(path) &&
           storage.writeFile(temporary, json.dump(2) + "\n", true) &&
           storage.replaceFile(temporary, path);
}

} // namespace playtally
