#pragma once
// Whose turn it is to search. The page keeps only the answer to its newest query, so a newer one
// ends the call of the one before it at once instead of waiting up to a call's limit behind it.
// The searches have a transport of their own, so that ending their calls ends no other.

#include "api/http_transport.h"
#include "locking/guarded.h"

#include <cstdint>

namespace playtally {

class SearchTurns {
public:
    explicit SearchTurns(HttpTransport& transport) : transport_(transport) {}

    // The turn of a new search; the call of any search before it ends now.
    std::uint64_t take();

    // Called before `turn`'s call: false when a newer search took its place meanwhile, or all
    // searches have ended; otherwise its call may run to its own limit.
    bool begin(std::uint64_t turn);

    // Whether `turn` is still the newest, so that its failure is the page's to show.
    bool isNewest(std::uint64_t turn) const;

    // Ends the call on its way and keeps every later one from beginning (quitting).
    void endAll();

private:
    struct Turns {
        std::uint64_t newest = 0;
        bool ended = false;
    };

    HttpTransport& transport_;
    // Held alone; the transport's own lock, taken last, may be taken within it.
    mutable Guarded<Turns> turns_;
};

} // namespace playtally
