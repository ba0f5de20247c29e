#pragma once

namespace playtally {

// Makes the tracker a polite background program: the process below normal priority and in the
// platform's efficiency mode, the calling thread in background mode. Refusals are ignored.
void lowerTrackerPriority();

} // namespace playtally
