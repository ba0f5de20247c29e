#pragma once
// How the stand-in's programs run the test they serve: the command inherits their environment,
// with every signal unblocked, and its exit status becomes theirs.

#include <vector>

namespace playtally::standin {

// `command` ends with a null pointer. Returns the command's exit status, 128 + the signal that
// ended it, or 127 when it could not be started.
int runCommand(std::vector<char*>& command);

} // namespace playtally::standin
