#include "app/linux/presence_sources_linux.h"
#include "platform/linux/unique_fd.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <linux/input.h>
#include <map>
#include <set>
#include <sys/ioctl.h>
#include <unistd.h>

namespace playtally {
namespace {

// Enough records for a busy pad between two ticks is not needed: what is left waits for the
// next read, and only the newest instant matters.
constexpr std::size_t kRecordsPerRead = 64;

bool isControllerButton(unsigned code) {
    return (code >= BTN_JOYSTICK && code < BTN_DIGI) ||
           (code >= BTN_DPAD_UP && code <= BTN_DPAD_RIGHT) ||
           (code >= BTN_TRIGGER_HAPPY && code <= BTN_TRIGGER_HAPPY40);
}

enum class Kind { controller, unknown, other };

// What the device's key capabilities say: a gamepad or joystick, something else, or nothing
// when it cannot be asked (not an input device, such as a pipe).
Kind askKind(int fd) {
    std::array<unsigned char, KEY_MAX / 8 + 1> keys{};
    if (ioctl(fd, EVIOCGBIT(EV_KEY, keys.size()), keys.data()) < 0)
        return Kind::unknown;
    const auto has = [&keys](unsigned code) { return (keys[code / 8] >> (code % 8)) & 1U; };
    return has(BTN_GAMEPAD) || has(BTN_JOYSTICK) ? Kind::controller : Kind::other;
}

Instant eventInstant(const input_event& event, Instant now) {
    const Instant at = static_cast<Instant>(event.input_event_sec) * 1000 +
                       static_cast<Instant>(event.input_event_usec) / 1000;
    // The kernel stamps with the wall clock; a stamp from the future (the clock stepped back)
    // or none at all is taken as now.
    return at > 0 && at <= now ? at : now;
}

struct Device {
    UniqueFd fd;
    Kind kind = Kind::unknown;
    // A record cut in two by a read.
    std::string partial;
};

class EventDeviceControllers final : public ControllerSource {
public:
    explicit EventDeviceControllers(std::string folder) : folder_(std::move(folder)) {}

    std::optional<Instant> newestInput(Instant now) override {
        findDevices();
        std::optional<Instant> newest;
        for (auto it = devices_.begin(); it != devices_.end();) {
            if (drain(it->second, now, newest)) {
                ++it;
            } else {
                it = devices_.erase(it);
            }
        }
        return newest;
    }

private:
    // Opens the event devices not open yet; those that are no controller are remembered and
    // left closed, so that no keyboard is read.
    void findDevices() {
        const UniqueDir dir(opendir(folder_.c_str()));
        if (!dir)
            return;
        while (const dirent* entry = readdir(dir.get())) {
            const std::string name = entry->d_name;
            if (!name.starts_with("event") || devices_.contains(name) || others_.contains(name))
                continue;
            UniqueFd fd(open((folder_ + "/" + name).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
            if (!fd)
                continue; // not the user's to read, perhaps later
            const Kind kind = askKind(fd.get());
            if (kind == Kind::other) {
                others_.insert(name);
                continue;
            }
            devices_.emplace(name, Device{std::move(fd), kind, {}});
        }
    }

    // Reads what the device has; false when it is gone.
    static bool drain(Device& device, Instant now, std::optional<Instant>& newest) {
        std::array<input_event, kRecordsPerRead> records{};
        for (;;) {
            auto* bytes = reinterpret_cast<char*>(records.data());
            const std::size_t carried = device.partial.size();
            std::copy(device.partial.begin(), device.partial.end(), bytes);
            const ssize_t got = read(device.fd.get(), bytes + carried, sizeof records - carried);
            if (got < 0)
                return errno == EAGAIN || errno == EINTR;
            if (got == 0)
                return true; // a pipe with no writer: nothing now
            const std::size_t total = carried + static_cast<std::size_t>(got);
            const std::size_t whole = total / sizeof(input_event);
            device.partial.assign(bytes + whole * sizeof(input_event),
                                  total - whole * sizeof(input_event));
            for (std::size_t i = 0; i < whole; ++i)
                note(device, records[i], now, newest);
        }
    }

    static void note(Device& device, const input_event& event, Instant now,
                     std::optional<Instant>& newest) {
        if (device.kind == Kind::unknown && event.type == EV_KEY && isControllerButton(event.code))
            device.kind = Kind::controller;
        if (device.kind != Kind::controller || (event.type != EV_KEY && event.type != EV_ABS))
            return;
        const Instant at = eventInstant(event, now);
        newest = newest ? std::max(*newest, at) : at;
    }

    std::string folder_;
    std::map<std::string, Device> devices_;
    std::set<std::string> others_;
};

} // namespace

std::unique_ptr<ControllerSource> makeEventDeviceControllers(std::string folder) {
    return std::make_unique<EventDeviceControllers>(std::move(folder));
}

} // namespace playtally
