#include "journal.h"

#include "locking/guarded.h"
#include "text/compact_json.h"

#include <windows.h>

#include <cstdio>
#include <vector>

namespace webview2_stand_in {
namespace {

// Where entries are also written for a test in another process: the file named by
// WEBVIEW2_STAND_IN_JOURNAL, opened once and flushed line by line, so the test reads each
// entry as soon as it is made. None when the variable is not set.
FILE* openJournalFile() {
    wchar_t path[MAX_PATH];
    const DWORD length = ::GetEnvironmentVariableW(L"WEBVIEW2_STAND_IN_JOURNAL", path, MAX_PATH);
    return length == 0 || length >= MAX_PATH ? nullptr : ::_wfopen(path, L"ab");
}

struct Entries {
    FILE* file = openJournalFile(); // kept open until the process ends
    std::vector<nlohmann::json> entries;
    std::vector<std::string> faults;
    long liveObjects = 0;
    long environments = 0;
};
using Journal = playtally::Guarded<Entries>;

Journal& journal() {
    static auto* const instance = new Journal; // used until the process's very end
    return *instance;
}

void appendToFile(FILE* file, const nlohmann::json& entry) {
    if (file) {
        const std::string line = playtally::compactJson(entry);
        std::fprintf(file, "%s\n", line.c_str());
        std::fflush(file);
    }
}

} // namespace

void record(nlohmann::json entry) {
    const auto all = journal().lock();
    appendToFile(all->file, entry);
    all->entries.push_back(std::move(entry));
}

void recordFault(std::string text) {
    journal().lock()->faults.push_back(text);
    record({{"fault", std::move(text)}});
}

void objectMade() {
    ++journal().lock()->liveObjects;
}

void objectGone() {
    --journal().lock()->liveObjects;
}

void recordUnload(long queuedTasks) {
    long live = 0;
    long environments = 0;
    {
        const auto all = journal().lock();
        live = all->liveObjects;
        environments = all->environments;
    }
    record({{"event", "Unloaded"},
            {"liveObjects", live},
            {"environments", environments},
            {"queued", queuedTasks}});
}

void environmentMade() {
    ++journal().lock()->environments;
}

std::string journalText() {
    const auto all = journal().lock();
    const nlohmann::json text = {{"entries", all->entries},
                                 {"faults", all->faults},
                                 {"liveObjects", all->liveObjects},
                                 {"environments", all->environments}};
    return playtally::compactJson(text);
}

void clearJournal() {
    const auto all = journal().lock();
    all->entries.clear();
    all->faults.clear();
}

} // namespace webview2_stand_in
