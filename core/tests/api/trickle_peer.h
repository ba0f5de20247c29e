#pragma once
// The trickling peer (tools/service-stand-in/trickle_server.h) as a test reaches it: a port per
// behaviour and a transport that trusts its certificate. On Linux it runs inside the test
// process; under Wine it runs on the build machine, started by CTest around the test.

#include "api/http_transport.h"

#include <map>
#include <memory>
#include <string>

namespace playtally::test_support {

struct TricklePeer {
    std::map<std::string, int> ports; // behaviour -> port on 127.0.0.1
    std::shared_ptr<HttpTransport> transport;
};

// Started (or found) on first use, kept for the whole test process.
const TricklePeer& tricklePeer();

} // namespace playtally::test_support
