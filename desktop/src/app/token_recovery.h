#pragma once
// A credential store that can't be reached at start (a keyring that unlocks late at sign-in, a
// Secret Service not yet on the bus) is no reason to pair again: the slot awaits the store while
// tracking goes on, and the store is asked again until it answers.

#include "app/shared.h"

#include <chrono>

namespace playtally {

// The wait before read number `failedReads` + 1: a second, doubled after each failed read, and
// at most a minute.
std::chrono::milliseconds storeRetryDelay(unsigned failedReads);

// Reads the token again, waiting `storeRetryDelay` between reads, until the store answers. A
// token found is held; an answer of none starts pairing. Either is dropped when a disconnect or
// a new pairing has filled the slot meanwhile. Runs on a thread of its own.
void recoverDeviceToken(Shared& shared);

} // namespace playtally
