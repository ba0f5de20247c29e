#pragma once
// What the stand-in runtime saw: every call the host made into it, every event it raised and
// every fault of the host it caught (a call on the wrong thread, after the last release, a
// response it did not make, ...). Tests read it through the control exports; with the
// environment variable WEBVIEW2_STAND_IN_JOURNAL naming a file, each entry is also appended
// there as one JSON line, for a test that runs in another process.

#include <nlohmann/json.hpp>
#include <string>

namespace webview2_stand_in {

void record(nlohmann::json entry);
void recordFault(std::string text);

// Counts the stand-in's COM objects that are still referenced.
void objectMade();
void objectGone();

// {"entries": [...], "faults": [...], "liveObjects": n, "environments": n}
std::string journalText();
void clearJournal();

void environmentMade();

// The last word when the host's process ends or lets the library go: how many objects are still
// referenced then (none, when the host let go of everything it was given) and how many answers
// were still queued.
void recordUnload(long queuedTasks);

} // namespace webview2_stand_in
