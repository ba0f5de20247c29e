#pragma once
// Final paths of folders on other machines without stalling the caller. Opening a folder on a
// share whose server is off waits for the network client's timeout, up to a minute per folder,
// and nothing can cut that wait short. So a remote folder is opened on a thread of its own and
// waited for at most a budget; past it the folder is skipped (the index still knows it by the
// path the launcher gave), the open goes on, and its late answer is kept for the next build.
// While one open on a share is still waiting, every other folder of that share is skipped at
// once: an offline share costs one budget per build, not one per game.

#include "system/final_path.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace playtally {

// Whether a folder lies on another machine: a mapped network drive or a \\server\share path.
using RemoteFolderTest = std::function<bool(const std::string& folder)>;

// This machine's test: Windows asks the drive type; Linux keeps no such drives apart.
bool systemFolderIsRemote(const std::string& folder);

// The share a remote folder lies on, as the skip rule groups folders: "\\server\share" for a UNC
// path, the drive ("D:") otherwise. Letters are compared without regard to case.
std::string shareOf(const std::string& folder);

// About two seconds: a share that answers at all answers well within it.
inline constexpr std::chrono::milliseconds kRemoteFinalPathBudget{2000};

// A resolver for one caller at a time (the tracker thread); the threads it starts outlive it
// safely.
class RemoteAwareFinalPaths {
public:
    RemoteAwareFinalPaths(FinalPathResolver resolve, RemoteFolderTest isRemote,
                          std::chrono::milliseconds budget = kRemoteFinalPathBudget);

    std::optional<std::string> operator()(const std::string& folder);

private:
    struct Lookups;
    FinalPathResolver resolve_;
    RemoteFolderTest isRemote_;
    std::chrono::milliseconds budget_;
    std::shared_ptr<Lookups> lookups_;
};

// `resolve` wrapped as above, in the form the index takes.
FinalPathResolver remoteAwareFinalPaths(FinalPathResolver resolve, RemoteFolderTest isRemote,
                                        std::chrono::milliseconds budget = kRemoteFinalPathBudget);

} // namespace playtally
