/*
 * Turns a Wine process's argv[0] into a host file path, using its working folder and Wine prefix.
 * wineProgramPath sorts argv[0] into a drive path, an absolute or relative path, or a bare name;
 * fromDrivePath maps drives through Z: or the prefix's dosdevices links. existingFile both checks
 * that the file exists and resolves its links, and winePrefixFromEnvironment reads the prefix out
 * of a raw environ block.
 */
#include "system/linux/wine_program_path.h"

#include "system/file_text.h"
#include "text/ascii.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <system_error>

namespace playtally {
namespace {

bool isDrivePath(std::string_view path) {
    // "C:game.exe" is not taken here: it is drive-relative and is handled at the end of
    // wineProgramPath.
    return path.size() >= 3 && isAsciiLetter(path[0]) && path[1] == ':' && path[2] == '\\';
}

std::string withSlashes(std::string_view windowsPath) {
    std::string path(windowsPath);
    std::ranges::replace(path, '\\', '/');
    return path;
}

// The host file at `path`, links resolved; nothing when there is none.
std::optional<std::string> existingFile(const std::string& path) {
    std::error_code error;
    // canonical fails when the file is missing, which makes this the existence check as well.
    const std::filesystem::path resolved = std::filesystem::canonical(pathFromText(path), error);
    if (error)
        return std::nullopt;
    return pathText(resolved);
}

// The value of `name` among NUL-separated NAME=value entries.
std::optional<std::string_view> environmentValue(std::string_view environment,
                                                 std::string_view name) {
    while (!environment.empty()) {
        const std::string_view entry = environment.substr(0, environment.find('\0'));
        // The min covers a last entry with no trailing zero, so the loop still ends.
        environment.remove_prefix(std::min(environment.size(), entry.size() + 1));
        // Needing '=' right after the name keeps HOMEDIR=x from matching HOME.
        if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=')
            return entry.substr(name.size() + 1);
    }
    return std::nullopt;
}

std::optional<std::string> fromDrivePath(std::string_view program,
                                         const WineProcessPlaces& places) {
    // The backslash after the colon is kept: C:\Games\x.exe gives /Games/x.exe, joined below to
    // <prefix>/dosdevices/c:/Games/x.exe.
    const std::string rest = withSlashes(program.substr(2));
    const char drive = asciiLower(program[0]);
    if (drive == 'z')
        return existingFile(rest).value_or(rest);
    if (places.prefix) {
        // Wine names its drive links in lower case: dosdevices/c: -> ../drive_c.
        const std::string link = joinPath(*places.prefix, std::string("dosdevices/") + drive + ':');
        if (auto path = existingFile(link + rest))
            return path;
    }
    return std::string(program);
}

} // namespace

bool isWineLoader(std::string_view imagePath) {
    static constexpr std::array<std::string_view, 4> kLoaders = {"wine", "wine64", "wine-preloader",
                                                                 "wine64-preloader"};
    // With no slash, rfind gives npos, and npos + 1 wraps to 0, so the whole string is the name.
    const std::string_view name = imagePath.substr(imagePath.rfind('/') + 1);
    return std::ranges::find(kLoaders, name) != kLoaders.end();
}

std::optional<std::string> winePrefixFromEnvironment(std::string_view environment) {
    // An empty WINEPREFIX falls through to HOME, as does an absent one.
    if (const auto prefix = environmentValue(environment, "WINEPREFIX"); prefix && !prefix->empty())
        return std::string(*prefix);
    if (const auto home = environmentValue(environment, "HOME"); home && !home->empty())
        return joinPath(*home, ".wine");
    return std::nullopt;
}

std::optional<std::string> wineProgramPath(std::string_view commandLine,
                                           const WineProcessPlaces& places) {
    const std::string_view program = commandLine.substr(0, commandLine.find('\0'));
    if (program.empty() || isWineLoader(program))
        return std::nullopt;
    if (isDrivePath(program))
        return fromDrivePath(program, places);
    const std::string relative = withSlashes(program);
    if (relative.starts_with('/')) {
        if (auto path = existingFile(relative))
            return path;
    } else if (places.workingFolder) {
        if (auto path = existingFile(joinPath(*places.workingFolder, relative)))
            return path;
    }
    // A drive-relative name (C:game.exe) loses its drive with the rest of its folders.
    std::string_view name = program.substr(program.find_last_of("\\/") + 1);
    if (name.size() >= 2 && isAsciiLetter(name[0]) && name[1] == ':')
        name.remove_prefix(2);
    // Both "C:" alone and a path ending in a separator leave no name.
    if (name.empty())
        return std::nullopt;
    return std::string(name);
}

} // namespace playtally
