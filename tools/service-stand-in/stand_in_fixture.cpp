#include "stand_in_fixture.h"

#include "locking/guarded.h"

#include <stdexcept>
#include <unistd.h>

namespace playtally::standin {
namespace {

// One certificate folder per test process, removed when the process ends: making RSA keys
// costs more than everything else a stand-in does at start.
class SharedCertFolder {
public:
    SharedCertFolder()
        : path_(std::filesystem::temp_directory_path() /
                ("playtally-stand-in-" + std::to_string(::getpid()))) {}
    ~SharedCertFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Two stand-ins starting at once must not both write the shared certificate: each starts with
// the folder's lock held.
Guarded<SharedCertFolder>& sharedCertFolder() {
    static Guarded<SharedCertFolder> folder;
    return folder;
}

StandInOptions fixtureOptions(std::chrono::milliseconds pairingLifetime) {
    StandInOptions options;
    options.certFolder = sharedCertFolder().lock()->path();
    options.pairingLifetime = pairingLifetime;
    return options;
}

} // namespace

StandInFixture::StandInFixture(std::chrono::milliseconds pairingLifetime)
    : standIn_(fixtureOptions(pairingLifetime)) {
    const auto folder = sharedCertFolder().lock();
    if (const auto started = standIn_.start(); !started) {
        throw std::runtime_error("the service stand-in didn't start: " + started.error());
    }
}

} // namespace playtally::standin
