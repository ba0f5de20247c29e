#include "system/final_path_remote.h"

#include "platform/log.h"
#include "text/ascii.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace playtally {

struct RemoteAwareFinalPaths::Lookups {
    struct Lookup {
        std::string share;
        bool done = false;
        std::optional<std::string> answer;
    };

    std::mutex mutex;
    std::condition_variable finished;
    std::map<std::string, Lookup> byFolder; // opens started and not yet taken by a build

    bool shareBusy(const std::string& share) {
        for (const auto& [folder, lookup] : byFolder)
            if (!lookup.done && lookup.share == share)
                return true;
        return false;
    }
};

std::string shareOf(const std::string& folder) {
    std::string share = asciiLowered(folder);
    if (!share.starts_with(R"(\\)")) {
        share.resize(std::min<std::size_t>(share.size(), 2)); // the drive
        return share;
    }
    // \\server\share\...: the share ends at the fourth backslash, if any.
    if (const std::size_t serverEnd = share.find('\\', 2); serverEnd != std::string::npos)
        share.resize(std::min(share.find('\\', serverEnd + 1), share.size()));
    return share;
}

RemoteAwareFinalPaths::RemoteAwareFinalPaths(FinalPathResolver resolve, RemoteFolderTest isRemote,
                                             std::chrono::milliseconds budget)
    : resolve_(std::move(resolve)), isRemote_(std::move(isRemote)), budget_(budget),
      lookups_(std::make_shared<Lookups>()) {}

std::optional<std::string> RemoteAwareFinalPaths::operator()(const std::string& folder) {
    if (!isRemote_(folder))
        return resolve_(folder);

    std::unique_lock lock(lookups_->mutex);
    auto found = lookups_->byFolder.find(folder);
    if (found == lookups_->byFolder.end()) {
        const std::string share = shareOf(folder);
        if (lookups_->shareBusy(share))
            return std::nullopt;
        found =
            lookups_->byFolder.emplace(folder, Lookups::Lookup{share, false, std::nullopt}).first;
        std::thread([lookups = lookups_, resolve = resolve_, folder] {
            std::optional<std::string> answer = resolve(folder);
            const std::scoped_lock done(lookups->mutex);
            auto& lookup = lookups->byFolder.at(folder);
            lookup.answer = std::move(answer);
            lookup.done = true;
            lookups->finished.notify_all();
        }).detach();
    }
    // Entries are only erased here, on the caller's thread, so `found` stays valid.
    if (!lookups_->finished.wait_for(lock, budget_, [&] { return found->second.done; })) {
        logLine("a network folder did not open in time; its final path is left out of this build");
        return std::nullopt;
    }
    std::optional<std::string> answer = std::move(found->second.answer);
    lookups_->byFolder.erase(found);
    return answer;
}

FinalPathResolver remoteAwareFinalPaths(FinalPathResolver resolve, RemoteFolderTest isRemote,
                                        std::chrono::milliseconds budget) {
    auto paths =
        std::make_shared<RemoteAwareFinalPaths>(std::move(resolve), std::move(isRemote), budget);
    return [paths](const std::string& folder) { return (*paths)(folder); };
}

} // namespace playtally
