/*
 * Hands the whole process one static getrandom-backed source. Its fill keeps calling getrandom
 * until every requested byte is written, retries calls cut short by a signal and gives up on any
 * other error.
 */
#include "state/random_source.h"

#include <cerrno>
#include <sys/random.h>

namespace playtally {
namespace {

class GetRandomSource final : public RandomSource {
public:
    bool fill(std::span<std::uint8_t> bytes) override {
        std::size_t done = 0;
        while (done < bytes.size()) {
            // The urandom pool without GRND_NONBLOCK: it only waits once, early in boot.
            const ssize_t got = getrandom(bytes.data() + done, bytes.size() - done, 0);
            if (got < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return false;
            }
            // A call that returns no bytes would loop forever, so it counts as failure too.
            if (got == 0) {
                return false;
            }
            done += static_cast<std::size_t>(got);
        }
        return true;
    }
};

} // namespace

RandomSource& systemRandomSource() {
    static GetRandomSource source;
    return source;
}

} // namespace playtally
