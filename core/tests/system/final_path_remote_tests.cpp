// Final paths of network folders: opened off the caller's thread, skipped past the budget, an
// offline share costing one wait, and a late answer kept for the next build. The opens are a
// seam that blocks until the test lets it go, as a share whose server is off does.

#include "system/final_path_remote.h"

#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace playtally {
namespace {

using namespace std::chrono_literals;

// Folders under \\offline\ hang until released; every other folder answers at once.
class Shares {
public:
    std::optional<std::string> open(const std::string& folder) {
        std::unique_lock lock(mutex_);
        opened_.push_back(folder);
        threads_.push_back(std::this_thread::get_id());
        if (folder.starts_with(R"(\\offline\)"))
            released_.wait(lock, [this] { return isReleased_; });
        return "final:" + folder;
    }

    void release() {
        const std::scoped_lock lock(mutex_);
        isReleased_ = true;
        released_.notify_all();
    }

    std::vector<std::string> opened() {
        const std::scoped_lock lock(mutex_);
        return opened_;
    }
    std::vector<std::thread::id> threads() {
        const std::scoped_lock lock(mutex_);
        return threads_;
    }

private:
    std::mutex mutex_;
    std::condition_variable released_;
    bool isReleased_ = false;
    std::vector<std::string> opened_;
    std::vector<std::thread::id> threads_;
};

bool remoteForTest(const std::string& folder) {
    return folder.starts_with(R"(\\)") || folder.starts_with("N:");
}

class RemoteFinalPaths : public ::testing::Test {
protected:
    ~RemoteFinalPaths() override { shares.release(); } // lets the opens still waiting end

    Shares shares;
    FinalPathResolver paths = remoteAwareFinalPaths(
        [this](const std::string& folder) { return shares.open(folder); }, remoteForTest, 50ms);
};

TEST_F(RemoteFinalPaths, local_folders_are_opened_on_the_callers_thread_remote_ones_off_it) {
    EXPECT_EQ(paths(R"(C:\Games\One)"), R"(final:C:\Games\One)");
    EXPECT_EQ(paths(R"(N:\Games\Two)"), R"(final:N:\Games\Two)");
    EXPECT_EQ(paths(R"(\\nas\games\Three)"), R"(final:\\nas\games\Three)");
    const std::vector<std::thread::id> threads = shares.threads();
    ASSERT_EQ(threads.size(), 3u);
    EXPECT_EQ(threads[0], std::this_thread::get_id());
    EXPECT_NE(threads[1], std::this_thread::get_id());
    EXPECT_NE(threads[2], std::this_thread::get_id());
}

TEST_F(RemoteFinalPaths, an_offline_share_is_skipped_after_one_wait_and_answers_the_next_build) {
    EXPECT_EQ(paths(R"(\\offline\games\One)"), std::nullopt);
    // The same share, told apart without regard to case: not opened again while the first waits.
    EXPECT_EQ(paths(R"(\\OFFLINE\Games\Two)"), std::nullopt);
    EXPECT_EQ(paths(R"(\\offline\games\One)"), std::nullopt);
    // Another share is not held up by it.
    EXPECT_EQ(paths(R"(\\nas\games\Three)"), R"(final:\\nas\games\Three)");
    EXPECT_EQ(shares.opened(),
              (std::vector<std::string>{R"(\\offline\games\One)", R"(\\nas\games\Three)"}));

    shares.release();
    // The late answer is kept: a later build takes it without opening the folder again.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    std::optional<std::string> late;
    while (!late && std::chrono::steady_clock::now() < deadline)
        late = paths(R"(\\offline\games\One)");
    EXPECT_EQ(late, R"(final:\\offline\games\One)");
    EXPECT_EQ(shares.opened().size(), 2u);
    // Taken once: the build after that opens it anew.
    EXPECT_EQ(paths(R"(\\offline\games\One)"), R"(final:\\offline\games\One)");
    EXPECT_EQ(shares.opened().size(), 3u);
}

TEST(ShareOf, groups_folders_by_server_share_or_drive) {
    const struct {
        const char* folder;
        const char* share;
    } cases[] = {
        {R"(\\Server\Share\Games\One)", R"(\\server\share)"},
        {R"(\\server\share)", R"(\\server\share)"},
        {R"(\\server)", R"(\\server)"},
        {R"(N:\Games)", "n:"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shareOf(c.folder), c.share) << c.folder;
}

} // namespace
} // namespace playtally
