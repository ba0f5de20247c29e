#pragma once
// A running service stand-in for a test: constructing one starts it on a free port of
// 127.0.0.1 and returns once it accepts connections; destroying it stops it. The certificate
// is made once per test process and shared by every stand-in it starts.
//
//     class UploadTest : public ::testing::Test {
//     protected:
//         playtally::standin::StandInFixture service;
//     };
//
// Clients trust service.caFile() and call service.baseUrl().

#include "stand_in.h"

#include <filesystem>
#include <string>

namespace playtally::standin {

class StandInFixture {
public:
    // Throws std::runtime_error when the stand-in can't start, which fails the test.
    explicit StandInFixture(std::chrono::milliseconds pairingLifetime = std::chrono::minutes(10));
    ~StandInFixture() = default;
    StandInFixture(const StandInFixture&) = delete;
    StandInFixture& operator=(const StandInFixture&) = delete;

    StandIn& service() { return standIn_; }
    ServiceModel& model() { return standIn_.model(); }
    std::string baseUrl() const { return standIn_.baseUrl(); }
    std::string caFile() const { return standIn_.caFile().string(); }

private:
    StandIn standIn_;
};

} // namespace playtally::standin
