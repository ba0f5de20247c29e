// Under Wine the peer runs on the build machine inside the stand-in's run, with the stand-in's
// certificate, so trusting the stand-in trusts it too.

#include "service_under_test.h"
#include "trickle_peer.h"

#include <cstdlib>
#include <stdexcept>

namespace playtally::test_support {
namespace {

// "silent=41001;tls-trickle=41002;..."
std::map<std::string, int> parsePorts(const std::string& list) {
    std::map<std::string, int> ports;
    std::size_t start = 0;
    while (start < list.size()) {
        const std::size_t end = std::min(list.find(';', start), list.size());
        const std::string entry = list.substr(start, end - start);
        const std::size_t equals = entry.find('=');
        if (equals != std::string::npos) {
            ports[entry.substr(0, equals)] = std::stoi(entry.substr(equals + 1));
        }
        start = end + 1;
    }
    return ports;
}

} // namespace

const TricklePeer& tricklePeer() {
    static const TricklePeer peer = [] {
        const char* list = std::getenv("PLAYTALLY_TEST_TRICKLE");
        if (list == nullptr) {
            throw std::runtime_error(
                "PLAYTALLY_TEST_TRICKLE is not set: run this test under playtally-trickle-server");
        }
        return TricklePeer{parsePorts(list), newTrustingTransport()};
    }();
    return peer;
}

} // namespace playtally::test_support
