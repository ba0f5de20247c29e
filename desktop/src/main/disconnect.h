#pragma once

#include "main/shared.h"

namespace playtally {

// Undoes the pairing: the stored and held token go, the open sessions and the upload queue of the
// old pairing are dropped, the window comes to the front and a new pairing begins.
void disconnectDevice(Shared& shared);

} // namespace playtally
