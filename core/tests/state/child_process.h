#pragma once
// Starting a helper program beside the test executable and killing it without warning.

#include <memory>
#include <string>

namespace playtally::test_support {

class ChildProcess {
public:
    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    virtual ~ChildProcess() = default;

    // Blocks until the child writes one byte to its standard output; false if it never will.
    virtual bool waitForByte() = 0;
    // Ends the child at once (SIGKILL, TerminateProcess) and waits until it is gone.
    virtual void kill() = 0;
};

// Starts `name` (without ".exe") from the test executable's folder with one argument.
std::unique_ptr<ChildProcess> startHelper(const std::string& name, const std::string& argument);

// How many times the kill test kills the saving helper: process starts are cheap natively and
// expensive under Wine.
int killRounds();

} // namespace playtally::test_support
