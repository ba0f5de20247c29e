#pragma once
// What every login entry must do under the start-at-login rules, run against the Run-key entry
// over the in-memory registry, the XDG entry in a temporary folder, and the Run-key entry over
// the real registry under Windows.

#include "system/start_at_login.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace playtally {

class LoginWorld {
public:
    virtual ~LoginWorld() = default;
    virtual LoginEntry& entry() = 0;
    // What the desktop's own startup settings record when the user turns the entry off there.
    virtual void userSwitchesOff() = 0;
    virtual bool userSwitchOffRecorded() = 0;
};

struct LoginWorldMaker {
    const char* name;
    std::function<std::unique_ptr<LoginWorld>()> make;
};

class LoginEntryContract : public testing::TestWithParam<LoginWorldMaker> {
protected:
    void SetUp() override { world = GetParam().make(); }
    LoginEntry& entry() { return world->entry(); }

    std::unique_ptr<LoginWorld> world;
};

inline std::string loginWorldName(const testing::TestParamInfo<LoginWorldMaker>& info) {
    return info.param.name;
}

} // namespace playtally
