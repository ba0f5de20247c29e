/*
 * Keeps the Linux login entry as a desktop file in the autostart folder, held as a list of lines
 * so that keys and comments the tracker doesn't know survive a rewrite. Reads take the first Exec
 * key and any switch-off key inside the [Desktop Entry] group. Writes change only the Exec line,
 * drop the switch-off lines, and then replace the whole file through a temporary. Each method
 * rereads the file, so nothing is cached between calls.
 */
#include "system/start_at_login_xdg.h"

#include <fstream>
#include <ranges>
#include <vector>

namespace playtally {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

constexpr std::string_view kGroupHeader = "[Desktop Entry]";

std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

// Calls visit(index, key, raw value) for each key line of the [Desktop Entry] group.
template <class Visit> void forEachEntryKey(const Lines& lines, Visit visit) {
    bool inGroup = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        if (line.starts_with('[')) {
            // Any other group header ends the entry group, so keys under a later group are never
            // seen; trimming lets an indented header still count.
            inGroup = trimBlanks(line) == kGroupHeader;
            continue;
        }
        const std::size_t equals = line.find('=');
        // Key and value are split at the first '=', so a value may itself contain '='.
        if (!inGroup || line.starts_with('#') || equals == std::string_view::npos) {
            continue;
        }
        visit(i, trimBlanks(line.substr(0, equals)), trimBlanks(line.substr(equals + 1)));
    }
}

bool isSwitchOff(std::string_view key, std::string_view value) {
    return (key == "Hidden" && value == "true") ||
           (key == "X-GNOME-Autostart-enabled" && value == "false");
}

// The escapes of a desktop-file string value: \s \n \t \r \\.
std::string unescapeValue(std::string_view raw) {
    std::string value;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        // A backslash as the last character has nothing to escape and is kept as it is.
        if (raw[i] != '\\' || i + 1 == raw.size()) {
            value.push_back(raw[i]);
            continue;
        }
        switch (raw[++i]) {
        case 's':
            value.push_back(' ');
            break;
        case 'n':
            value.push_back('\n');
            break;
        case 't':
            value.push_back('\t');
            break;
        case 'r':
            value.push_back('\r');
            break;
        case '\\':
            value.push_back('\\');
            break;
        default:
            // Unknown escapes keep both characters, so raw "a\qb" reads back as "a\qb".
            value.append({'\\', raw[i]});
        }
    }
    return value;
}

// A line break written as is would end the value and start a line of its own.
std::string escapeValue(std::string_view value) {
    std::string raw;
    for (std::size_t i = 0; i < value.size(); ++i) {
        switch (value[i]) {
        case '\\':
            raw += "\\\\";
            break;
        case '\n':
            raw += "\\n";
            break;
        case '\t':
            raw += "\\t";
            break;
        case '\r':
            raw += "\\r";
            break;
        case ' ':
            // Only a leading space needs \s, since trimBlanks strips blanks at the start of a
            // value on reading; for example " a b" is written "\sa b".
            raw += i == 0 ? "\\s" : " ";
            break;
        default:
            raw.push_back(value[i]);
        }
    }
    return raw;
}

std::string execLine(const std::string& command) {
    return "Exec=" + escapeValue(command);
}

Lines freshEntry(const std::string& command) {
    // Used when there is no file, or the file has no [Desktop Entry] group; it holds no switch-off
    // key, so the entry starts switched on.
    return {std::string(kGroupHeader),           "Type=Application", "Name=Playtally",
            "Comment=Playtally desktop tracker", execLine(command),  "Terminal=false"};
}

std::optional<Lines> readLines(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    Lines lines;
    for (std::string line; std::getline(in, line);) {
        if (line.ends_with('\r')) {
            line.pop_back();
        }
        lines.push_back(std::move(line));
    }
    // Reaching end of file is not an error; only a failed read (badbit) discards the lines.
    if (in.bad()) {
        return std::nullopt;
    }
    return lines;
}

// Through a temporary file and a rename, so a desktop reading the folder never sees half a file.
void writeLines(const fs::path& file, const Lines& lines) {
    fs::path temporary = file;
    // The temporary sits in the same folder, so the rename stays within one file system.
    temporary += ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        for (const auto& line : lines) {
            out << line << '\n';
        }
        out.close();
        // close flushes the stream, so a write error shows only after it; on failure the old file
        // is left untouched.
        if (!out) {
            std::error_code ignored;
            fs::remove(temporary, ignored);
            return;
        }
    }
    std::error_code error;
    fs::rename(temporary, file, error);
    if (error) {
        fs::remove(temporary, error);
    }
}

// Sets the Exec line of the group; false when the file has no [Desktop Entry] group.
bool setExec(Lines& lines, const std::string& command) {
    std::optional<std::size_t> exec;
    forEachEntryKey(lines, [&](std::size_t i, std::string_view key, std::string_view) {
        // Only the first Exec in the group is replaced, which is also the one command() reads, so
        // the two agree.
        if (key == "Exec" && !exec) {
            exec = i;
        }
    });
    if (exec) {
        lines[*exec] = execLine(command);
        return true;
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (trimBlanks(lines[i]) == kGroupHeader) {
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(i) + 1, execLine(command));
            return true;
        }
    }
    return false;
}

void dropSwitchOffs(Lines& lines) {
    std::vector<std::size_t> drop;
    forEachEntryKey(lines, [&](std::size_t i, std::string_view key, std::string_view value) {
        if (isSwitchOff(key, value)) {
            drop.push_back(i);
        }
    });
    // Erased from the back so that earlier indices stay valid; drops at 2 and 5 erase 5 first,
    // then 2.
    for (const std::size_t index : std::views::reverse(drop)) {
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(index));
    }
}

} // namespace

std::optional<fs::path> XdgAutostartEntry::file() const {
    if (!folder_) {
        return std::nullopt;
    }
    return *folder_ / kAutostartFileName;
}

std::optional<std::string> XdgAutostartEntry::command() {
    const auto path = file();
    const auto lines = path ? readLines(*path) : std::nullopt;
    if (!lines) {
        return std::nullopt;
    }
    std::optional<std::string> exec;
    forEachEntryKey(*lines, [&](std::size_t, std::string_view key, std::string_view value) {
        if (key == "Exec" && !exec) {
            exec = unescapeValue(value);
        }
    });
    return exec;
}

bool XdgAutostartEntry::switchedOffByUser() {
    const auto path = file();
    const auto lines = path ? readLines(*path) : std::nullopt;
    bool off = false;
    if (lines) {
        forEachEntryKey(*lines, [&](std::size_t, std::string_view key, std::string_view value) {
            // One switch-off key anywhere in the group is enough, whatever the other keys say.
            off = off || isSwitchOff(key, value);
        });
    }
    return off;
}

void XdgAutostartEntry::switchOn(const std::optional<std::string>& command) {
    const auto path = file();
    if (!path) {
        return;
    }
    std::error_code error;
    fs::create_directories(*folder_, error);
    if (error) {
        return;
    }
    std::optional<Lines> lines = readLines(*path);
    // A file without the group is rebuilt from scratch when there is a command; without a command
    // it is kept as is, minus its switch-offs.
    if (lines && command && !setExec(*lines, *command)) {
        lines.reset(); // not a desktop entry at all: start over
    }
    if (!lines) {
        if (!command) {
            // No file and no command: there is nothing to write, so the entry stays absent.
            return;
        }
        lines = freshEntry(*command);
    }
    dropSwitchOffs(*lines);
    writeLines(*path, *lines);
}

void XdgAutostartEntry::switchOff() {
    if (const auto path = file()) {
        std::error_code ignored;
        fs::remove(*path, ignored);
    }
}

void XdgAutostartEntry::rewrite(const std::string& command) {
    const auto path = file();
    auto lines = path ? readLines(*path) : std::nullopt;
    // Only an existing file that has the group is rewritten; switch-off lines are kept.
    if (lines && setExec(*lines, command)) {
        writeLines(*path, *lines);
    }
}

} // namespace playtally
