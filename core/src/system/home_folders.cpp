#include "system/home_folders.h"

#include "system/file_text.h"

namespace playtally {

std::optional<std::string> homeFolder(const EnvironmentLookup& environment) {
    std::optional<std::string> home = environment("HOME");
    if (!home || home->empty())
        return std::nullopt;
    return home;
}

std::optional<std::string> configHome(const EnvironmentLookup& environment) {
    if (std::optional<std::string> config = environment("XDG_CONFIG_HOME");
        config && config->starts_with('/'))
        return config;
    if (const std::optional<std::string> home = homeFolder(environment))
        return joinPath(*home, ".config");
    return std::nullopt;
}

} // namespace playtally
