#include "state/instant_math.h"
#include "state/local_zone.h"

#include <ctime>

namespace playtally {
namespace {

class TzLocalZone final : public LocalZone {
public:
    std::optional<std::int32_t> utcOffsetAt(Instant at) const override {
        const std::time_t seconds = floorDiv(at, 1000);
        // localtime_r need not look at TZ again; tzset makes a changed TZ count.
        tzset();
        std::tm local{};
        if (localtime_r(&seconds, &local) == nullptr) {
            return std::nullopt;
        }
        return static_cast<std::int32_t>(local.tm_gmtoff);
    }
};

} // namespace

const LocalZone& systemLocalZone() {
    static const TzLocalZone zone;
    return zone;
}

} // namespace playtally
