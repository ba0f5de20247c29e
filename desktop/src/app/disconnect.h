#pragma once

#include "app/shared.h"

namespace playtally {

// Undoes the pairing: the stored and held token go, the open sessions and the upload queue of the
// old pairing are dropped, the window comes to the front and a new pairing begins.
void disconnectDevice(Shared& shared);

// The same, after the service refused `refused`; only when the slot still holds that token, so a
// token that a new pairing stored while the refused call ran stays.
void forgetRefusedToken(Shared& shared, const std::string& refused);

} // namespace playtally
