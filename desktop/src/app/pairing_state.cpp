/*
 * Maps the active alternative to its status word by variant index; the static_assert keeps the
 * table as long as the variant.
 */
#include "app/pairing_state.h"

#include <iterator>

namespace playtally {

std::string_view statusName(const PairingState& state) {
    static constexpr std::string_view kNames[] = {"idle", "starting", "waiting", "expired",
                                                  "failed"};
    static_assert(std::size(kNames) == std::variant_size_v<decltype(PairingState::kind)>);
    return kNames[state.kind.index()];
}

} // namespace playtally
