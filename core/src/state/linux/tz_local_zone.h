#pragma once
// The Linux zone through the C library, which keeps the zone it loaded until TZ's text changes:
// a zone file changed under an unchanged TZ (a new /etc/localtime, or the file TZ names) would
// otherwise go unnoticed until a restart, and "today" keep the old midnight.

#include "state/local_zone.h"

#include <memory>
#include <string>

namespace playtally {

// `systemZoneFile` is the file in force when TZ is unset: /etc/localtime, or a test's own.
std::unique_ptr<LocalZone> makeTzLocalZone(std::string systemZoneFile);

} // namespace playtally
