/*
 * On first use, starts one trickling server per test process, with its certificates in a temporary
 * directory named after the process id. Then returns the server's ports together with a transport
 * that trusts the server's CA, and every later call shares them.
 */
#include "trickle_peer.h"
#include "trickle_server.h"

#include <stdexcept>
#include <unistd.h>

namespace playtally::test_support {

const TricklePeer& tricklePeer() {
    static const std::filesystem::path certs = std::filesystem::temp_directory_path() /
                                               ("playtally-trickle-" + std::to_string(::getpid()));
    static standin::TrickleServer server(certs);
    static const TricklePeer peer = [] {
        if (const auto started = server.start(); !started) {
            throw std::runtime_error("the trickling peer didn't start: " + started.error());
        }
        return TricklePeer{server.ports(), makeHttpTransport((certs / "ca.pem").string())};
    }();
    return peer;
}

} // namespace playtally::test_support
