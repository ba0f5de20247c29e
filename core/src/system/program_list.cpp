#include "system/program_list.h"

#include "system/program_names.h"
#include "text/normalize_path.h"
#include "text/unicode.h"

#include <algorithm>
#include <unordered_set>

namespace playtally {
namespace {

ProgramChoice choiceFor(std::string_view reportedPath, char separator) {
    std::string display(trimWhiteSpace(reportedPath));
    std::ranges::replace(display, '/', separator);
    std::string_view name = std::string_view(display).substr(display.rfind(separator) + 1);
    // Only these two spellings: Game.Exe keeps its extension.
    if (name.ends_with(".exe") || name.ends_with(".EXE"))
        name.remove_suffix(4);
    std::string nameText(name);
    return {std::move(display), std::move(nameText)};
}

std::vector<ProgramChoice> offerable(const GameCatalog& catalog,
                                     const std::vector<RunningProcess>& processes,
                                     const ProgramPathStyle& style) {
    std::vector<ProgramChoice> choices;
    std::unordered_set<std::string> seen;
    for (const RunningProcess& process : processes) {
        if (!process.hasWindow)
            continue;
        std::string normalized = normalizePath(process.path);
        if (!style.isUserProgram(normalized))
            continue;
        const std::string_view fileName =
            std::string_view(normalized).substr(normalized.rfind('\\') + 1);
        if (isLauncherName(fileName, *style.names) || isHelperName(fileName, *style.names))
            continue;
        if (identify(catalog, process.path) != nullptr)
            continue; // tracked already
        // One entry per program, spelled as its first process reports it.
        if (!seen.insert(std::move(normalized)).second)
            continue;
        choices.push_back(choiceFor(process.path, style.separator));
    }
    return choices;
}

} // namespace

std::vector<ProgramChoice> listPrograms(Guarded<GameCatalog>& catalog, ProcessSource& source,
                                        const ProgramPathStyle& style) {
    // A scanner of its own: every request resolves every path afresh and enumerates the windows.
    ProcessScanner scanner(source);
    const std::vector<RunningProcess> processes =
        scanner.scan(true).value_or(std::vector<RunningProcess>{});

    // The catalog's lock is held only while filtering, so the tracker waits no longer than that.
    std::vector<ProgramChoice> choices = offerable(*catalog.lock(), processes, style);

    std::vector<std::pair<std::string, ProgramChoice>> keyed;
    keyed.reserve(choices.size());
    for (ProgramChoice& choice : choices)
        keyed.emplace_back(toLowerUnicode(choice.name), std::move(choice));
    std::ranges::stable_sort(keyed, {}, &std::pair<std::string, ProgramChoice>::first);
    choices.clear();
    for (auto& [key, choice] : keyed)
        choices.push_back(std::move(choice));
    return choices;
}

std::vector<ProgramChoice> listPrograms(Guarded<GameCatalog>& catalog) {
    const std::unique_ptr<ProcessSource> source = makeSystemProcessSource();
    return listPrograms(catalog, *source);
}

} // namespace playtally
