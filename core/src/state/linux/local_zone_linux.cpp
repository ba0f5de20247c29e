#include "locking/guarded.h"
#include "state/instant_math.h"
#include "state/linux/tz_local_zone.h"

#include <cstdlib>
#include <ctime>
#include <optional>
#include <sys/stat.h>

namespace playtally {
namespace {

// What tells one zone setting from another: TZ's text, and the zone file's identity and time
// (stat follows a link, so pointing /etc/localtime elsewhere changes the identity).
struct ZoneSetting {
    std::optional<std::string> tz;
    dev_t device = 0;
    ino_t inode = 0;
    std::int64_t modifiedNs = 0;

    bool operator==(const ZoneSetting&) const = default;
};

// The same zone file's absolute path written differently: one leading slash more or less. A leading
// ':' will not do, as the C library drops it before comparing TZ with the text it last saw.
std::string otherSpelling(const std::string& tz) {
    const std::string_view path = tz.starts_with(':') ? std::string_view(tz).substr(1) : tz;
    return path.starts_with("//") ? std::string(path.substr(1)) : "/" + std::string(path);
}

std::optional<std::string> tzVariable() {
    const char* tz = std::getenv("TZ");
    return tz == nullptr ? std::nullopt : std::optional<std::string>(tz);
}

class TzLocalZone final : public LocalZone {
public:
    explicit TzLocalZone(std::string systemZoneFile)
        : systemZoneFile_(std::move(systemZoneFile)), seen_(currentSetting()) {}

    std::optional<std::int32_t> utcOffsetAt(Instant at) const override {
        const std::time_t seconds = floorDiv(at, 1000);
        const auto zoneLock = seen_.lock();
        // Makes a changed TZ count at once; the C library only compares TZ's text (and, with TZ
        // unset, looks at /etc/localtime).
        ::tzset();
        std::tm local{};
        if (localtime_r(&seconds, &local) == nullptr) {
            return std::nullopt;
        }
        return static_cast<std::int32_t>(local.tm_gmtoff);
    }

    void noticeChange() const override {
        const auto seen = seen_.lock();
        ZoneSetting now = currentSetting();
        if (now == *seen) {
            return;
        }
        // The C library re-reads a zone file only when TZ's text differs from the last it saw (or,
        // with TZ unset, when /etc/localtime changed): a set TZ that names a changed file is
        // spelt another way for a moment to make it read the file again. Both spellings name the
        // same file, so another thread that reads the zone meanwhile never sees another zone.
        if (now.tz && now.tz == seen->tz) {
            ::setenv("TZ", otherSpelling(*now.tz).c_str(), 1);
            ::tzset();
            ::setenv("TZ", now.tz->c_str(), 1);
        }
        ::tzset();
        *seen = std::move(now);
    }

private:
    // The file the C library reads for this TZ: the one it names (":/path" or "/path"), the
    // system's when TZ is unset. A zone named by TZ ("Europe/Paris") changes only with the zone
    // database, which a restart picks up.
    std::optional<std::string> zoneFile(const std::optional<std::string>& tz) const {
        if (!tz) {
            return systemZoneFile_;
        }
        const std::string_view name = tz->starts_with(':') ? std::string_view(*tz).substr(1) : *tz;
        if (name.starts_with('/')) {
            return std::string(name);
        }
        return std::nullopt;
    }

    ZoneSetting currentSetting() const {
        ZoneSetting setting{tzVariable()};
        struct stat info {};
        if (const auto file = zoneFile(setting.tz); file && ::stat(file->c_str(), &info) == 0) {
            setting.device = info.st_dev;
            setting.inode = info.st_ino;
            setting.modifiedNs =
                std::int64_t{info.st_mtim.tv_sec} * 1'000'000'000 + info.st_mtim.tv_nsec;
        }
        return setting;
    }

    std::string systemZoneFile_;
    // The setting at the last check. Its lock also keeps the C library's zone (TZ, tzset and
    // what localtime_r reads) to one thread at a time; taken last, as any code may ask the time.
    mutable Guarded<ZoneSetting, TakenLast> seen_;
};

} // namespace

std::unique_ptr<LocalZone> makeTzLocalZone(std::string systemZoneFile) {
    return std::make_unique<TzLocalZone>(std::move(systemZoneFile));
}

const LocalZone& systemLocalZone() {
    static const auto zone = makeTzLocalZone("/etc/localtime");
    return *zone;
}

} // namespace playtally
