/*
 * Drives the Unique handle owner with a close function that records every handle it is given. This
 * shows which operations close a handle, which hand one over, and that the invalid value −1 is
 * never closed.
 */
#include "platform/unique.h"

#include <gtest/gtest.h>
#include <vector>

namespace playtally {
namespace {

// Every handle the owner under test closes, in order.
std::vector<int> closed;

// Returning false for 13 lets close() be checked on a failing close without a real handle.
bool recordClose(int handle) {
    closed.push_back(handle);
    return handle != 13; // 13 stands for a handle whose close fails
}

using Owner = Unique<int, recordClose, -1>;

// closed is shared by every test, so each test starts it empty.
class UniqueOwner : public ::testing::Test {
protected:
    void SetUp() override { closed.clear(); }
};

// A default-built owner and one given −1 both hold the invalid value and close nothing when
// destroyed. Only 3 reaches recordClose.
TEST_F(UniqueOwner, closes_what_it_holds_once_and_never_the_invalid_value) {
    {
        Owner empty;
        Owner failed(-1);
        Owner held(3);
        EXPECT_FALSE(empty);
        EXPECT_FALSE(failed);
        EXPECT_TRUE(held);
        EXPECT_EQ(held.get(), 3);
    }
    EXPECT_EQ(closed, std::vector<int>{3});
}

// Move construction leaves the source empty, so first closes nothing. Move assignment closes the
// target's own handle, 5, before taking 4, and 4 is closed once, when third goes out of scope.
TEST_F(UniqueOwner, a_move_hands_the_handle_over_and_an_assignment_closes_the_old_one) {
    {
        Owner first(4);
        Owner second(std::move(first));
        EXPECT_FALSE(first); // NOLINT(bugprone-use-after-move): what a move leaves is the test
        EXPECT_EQ(second.get(), 4);
        Owner third(5);
        third = std::move(second);
        EXPECT_EQ(closed, std::vector<int>{5});
        EXPECT_EQ(third.get(), 4);
    }
    EXPECT_EQ(closed, (std::vector<int>{5, 4}));
}

// release returns 6 and gives up ownership without closing it. reset(8) closes the 7 it held, and
// put() closes the 8 it held before exposing its storage to be written.
TEST_F(UniqueOwner, release_reset_and_put_give_up_or_replace_the_handle) {
    Owner owner(6);
    EXPECT_EQ(owner.release(), 6);
    EXPECT_FALSE(owner);
    owner.reset(7);
    owner.reset(8);
    EXPECT_EQ(closed, std::vector<int>{7});
    *owner.put() = 9; // as an out parameter fills it
    EXPECT_EQ(closed, (std::vector<int>{7, 8}));
    EXPECT_EQ(owner.get(), 9);
}

// close returns recordClose's result and empties the owner, so the destructors that follow close
// nothing a second time. That leaves each handle in the list once.
TEST_F(UniqueOwner, close_reports_the_outcome_and_leaves_nothing_to_close_again) {
    {
        Owner good(12);
        Owner bad(13);
        EXPECT_TRUE(good.close());
        EXPECT_FALSE(bad.close());
        EXPECT_FALSE(good);
        EXPECT_FALSE(bad);
    }
    EXPECT_EQ(closed, (std::vector<int>{12, 13}));
}

} // namespace
} // namespace playtally
