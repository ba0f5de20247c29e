#pragma once
// The WinHTTP transport's one setting beyond the seam: where its proxy comes from.
// makeHttpTransport() takes the system's proxy settings, as the program must; this form names
// the proxy itself, so that a test can put a proxy of its own in the way without touching the
// settings every program of the machine shares.

#include "api/http_transport.h"

#include <memory>
#include <string>

namespace playtally {

// Every call goes through the proxy at `proxy` ("host:port"), the local addresses included.
std::unique_ptr<HttpTransport> makeWinHttpTransportThroughProxy(const std::string& proxy);

} // namespace playtally
