// The framing of the messages between the tracker and its window process.

#include "shell/gtk/frame_channel.h"
#include "shell/gtk/window_messages.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <sys/socket.h>
#include <thread>

namespace playtally::gtk {
namespace {

using Messages = std::vector<std::string>;

// Feeds bytes and takes every message they complete; false once the stream is broken.
bool feedAndTake(FrameReader& reader, std::string_view bytes, Messages& messages) {
    // The stream's state comes from feed alone. Every message completed before a break is still
    // drained and kept.
    const bool intact = reader.feed(bytes);
    while (std::optional<std::string> message = reader.next()) {
        messages.push_back(std::move(*message));
    }
    return intact;
}

TEST(FrameReader, messages_come_out_whole_however_the_stream_is_cut) {
    // A short JSON command, a one-byte message and one of 70000 bytes, so the third spans many
    // chunks at the smaller sizes.
    const Messages sent = {R"({"id":1,"command":"get_status"})", "x", std::string(70000, 'a')};
    std::string stream;
    for (const auto& message : sent) {
        stream += encodeFrame(message);
    }
    // Chunks of 1 and 3 bytes cut headers and bodies anywhere, 4096 cuts only the long message,
    // and the whole stream arrives at once. Each chunk size uses a fresh reader and must yield the
    // same messages.
    for (std::size_t chunk : {std::size_t(1), std::size_t(3), std::size_t(4096), stream.size()}) {
        SCOPED_TRACE(chunk);
        FrameReader reader;
        Messages received;
        // The last chunk may be short; substr stops at the stream's end.
        for (std::size_t at = 0; at < stream.size(); at += chunk) {
            ASSERT_TRUE(feedAndTake(reader, std::string_view(stream).substr(at, chunk), received));
        }
        EXPECT_EQ(received, sent);
    }
}

struct MalformedCase {
    const char* name;
    std::string header;
};

class FrameReaderMalformed : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(FrameReaderMalformed, stream_breaks_and_stays_broken) {
    FrameReader reader;
    Messages received;
    const std::string good = encodeFrame("before");
    // The good frame and the bad header go in one feed. The break is reported for that whole feed,
    // while the frame before it still comes out.
    ASSERT_FALSE(feedAndTake(reader, good + GetParam().header, received));
    EXPECT_EQ(received, Messages{"before"}) << "what came before still counts";
    // Once broken, the reader refuses even a well-formed frame, and it yields nothing.
    EXPECT_FALSE(feedAndTake(reader, encodeFrame("after"), received));
    EXPECT_EQ(received, Messages{"before"});
}

INSTANTIATE_TEST_SUITE_P(
    Frames, FrameReaderMalformed,
    ::testing::Values(MalformedCase{"empty", std::string("\0\0\0\0", 4)},
                      MalformedCase{"one_byte_over_the_cap",
                                    encodeFrame(std::string(kMaxFrameBytes, 'a')).substr(0, 3) +
                                        "\x01"},
                      MalformedCase{"huge", "\xff\xff\xff\xff"}),
    [](const auto& info) { return std::string(info.param.name); });

// The cap is inclusive: a body of exactly kMaxFrameBytes arrives whole.
TEST(FrameReader, message_at_the_cap_passes) {
    FrameReader reader;
    Messages received;
    const std::string largest(kMaxFrameBytes, 'a');
    ASSERT_TRUE(feedAndTake(reader, encodeFrame(largest), received));
    ASSERT_EQ(received.size(), 1U);
    EXPECT_EQ(received[0].size(), kMaxFrameBytes);
}

// Runs the default main context until done() holds; false when it never does.
bool iterateUntil(const std::function<bool()>& done) {
    // Non-blocking iterations, at most 10000, so a condition that never holds fails the test
    // instead of hanging it.
    for (int i = 0; i < 10000 && !done(); ++i) {
        g_main_context_iteration(nullptr, FALSE);
    }
    return done();
}

TEST(FrameChannel, sends_more_than_the_socket_holds_and_reports_the_peer_gone) {
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    Messages received;
    bool closed = false;
    // The receiver is held by a pointer outside the inner scope, so it outlives the sender and can
    // report the close.
    auto receiver = std::make_unique<FrameChannel>(
        UniqueFd(ends[1]),
        FrameChannel::Hooks{.onMessage = [&](std::string m) { received.push_back(std::move(m)); },
                            .onClosed = [&] { closed = true; }});
    {
        FrameChannel sender(UniqueFd(ends[0]), {});
        const Messages sent(
            8, std::string(std::size_t{1024} * 1024, 'b')); // far past the socket's buffer
        for (const auto& message : sent) {
            ASSERT_TRUE(sender.send(message));
        }
        // Rejected sends return false; the eight messages queued before them still all arrive.
        EXPECT_FALSE(sender.send("")) << "an empty frame would be malformed";
        EXPECT_FALSE(sender.send(std::string(kMaxFrameBytes + 1, 'c')));
        ASSERT_TRUE(iterateUntil([&] { return received.size() == sent.size(); }));
        EXPECT_EQ(received, sent);
    }
    // Leaving the scope destroyed the sender and closed its end, which the receiver reports
    // through onClosed.
    EXPECT_TRUE(iterateUntil([&] { return closed; }));
}

// Counts the turns of the default main context: an idle task at the priority the shell posts
// its own work at, which runs once in every turn while the loop is busy.
class TurnCounter {
public:
    TurnCounter() {
        // turns_ is reached through its address, which stays valid because the class cannot be
        // copied or moved.
        source_ = g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer turns) -> gboolean {
                ++*static_cast<std::size_t*>(turns);
                return G_SOURCE_CONTINUE;
            },
            &turns_, nullptr);
    }
    // Removing the source stops it from writing into turns_ after the counter is gone.
    ~TurnCounter() { g_source_remove(source_); }
    TurnCounter(const TurnCounter&) = delete;
    TurnCounter& operator=(const TurnCounter&) = delete;

    std::size_t turns() const { return turns_; }

private:
    std::size_t turns_ = 0;
    guint source_ = 0;
};

// A peer flooding the channel: `frames` messages of `bytes` each, written as fast as the socket
// takes them, then its end closed.
struct FloodCase {
    const char* name;
    std::size_t bytes;
    std::size_t frames;
};

class FrameChannelFlood : public ::testing::TestWithParam<FloodCase> {};

TEST_P(FrameChannelFlood, other_sources_run_between_batches_and_every_message_arrives_in_order) {
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    UniqueFd flooder(ends[0]);
    const FloodCase flood = GetParam();
    std::thread writer([&] {
        for (std::size_t i = 0; i < flood.frames; ++i) {
            // Each message starts with its index and is padded with 'f' to the size. Digits are
            // never 'f', so the receiver recovers the index by cutting at the first one.
            std::string message = std::to_string(i);
            message.resize(flood.bytes, 'f');
            const std::string frame = encodeFrame(message);
            for (std::size_t at = 0; at < frame.size();) {
                const ssize_t sent =
                    ::send(flooder.get(), frame.data() + at, frame.size() - at, MSG_NOSIGNAL);
                // A failed write ends the flood early, and the count check below then fails.
                if (sent <= 0) {
                    return;
                }
                at += static_cast<std::size_t>(sent);
            }
        }
        // Closing after the last frame is what ends the loop below, through onClosed.
        flooder.reset();
    });

    TurnCounter counter;
    std::map<std::size_t, std::size_t> handledInTurn; // turn -> messages handled in it
    Messages received;
    bool closed = false;
    FrameChannel channel(UniqueFd(ends[1]),
                         {.onMessage =
                              [&](const std::string& message) {
                                  // Messages handled before the idle runs again share one turn
                                  // number, so each map entry counts one batch.
                                  ++handledInTurn[counter.turns()];
                                  received.push_back(message.substr(0, message.find('f')));
                              },
                          .onClosed = [&] { closed = true; }});
    while (!closed) {
        g_main_context_iteration(nullptr, TRUE);
    }
    writer.join();

    ASSERT_EQ(received.size(), flood.frames);
    for (std::size_t i = 0; i < flood.frames; ++i) {
        ASSERT_EQ(received[i], std::to_string(i));
    }
    std::size_t largestBatch = 0;
    for (const auto& [turn, handled] : handledInTurn) {
        largestBatch = std::max(largestBatch, handled);
    }
    // Together these show that the channel yields between batches: no turn handles more than
    // kMaxFramesPerTurn frames, so 2000 frames need at least 2000 / kMaxFramesPerTurn distinct
    // turns.
    EXPECT_LE(largestBatch, kMaxFramesPerTurn);
    EXPECT_GE(handledInTurn.size(), flood.frames / kMaxFramesPerTurn);
}

INSTANTIATE_TEST_SUITE_P(Frames, FrameChannelFlood,
                         ::testing::Values(FloodCase{"small_frames_already_waiting", 8, 2000},
                                           FloodCase{"large_frames", std::size_t{60} * 1024, 300}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FrameChannel, peer_that_stops_reading_ends_the_connection) {
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    UniqueFd sleeper(ends[1]); // never reads
    int closed = 0;
    FrameChannel channel(UniqueFd(ends[0]), {.onClosed = [&] { ++closed; }});
    const std::string message(std::size_t{1024} * 1024, 'm');
    int queued = 0;
    // Sends of 1 MiB are accepted until the queue for the silent peer is full; the limit of 100
    // fails the test if that never happens.
    while (channel.send(message)) {
        ++queued;
        ASSERT_LT(queued, 100) << "the queue never filled";
    }
    EXPECT_GE(queued, 4) << "a few of the largest frames may wait";
    ASSERT_TRUE(iterateUntil([&] { return closed > 0; }));
    EXPECT_FALSE(channel.send("after")) << "the connection is over";
    // Runs the remaining events to check that onClosed fires only once.
    iterateUntil([] { return !g_main_context_pending(nullptr); });
    EXPECT_EQ(closed, 1);

    // The channel closed its end: what the socket held drains, then the stream ends.
    char buffer[65536];
    ssize_t got = 0;
    // Reads until recv stops returning data. A final 0 means end of stream, which shows that the
    // channel closed its socket.
    while ((got = ::recv(sleeper.get(), buffer, sizeof buffer, 0)) > 0) {
    }
    EXPECT_EQ(got, 0);
}

TEST(FrameChannel, when_sent_waits_until_the_peer_took_everything_queued) {
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    UniqueFd peer(ends[1]);
    FrameChannel sender(UniqueFd(ends[0]), {});
    int doneAtOnce = 0;
    // With nothing queued, the callback runs inside whenSent itself.
    sender.whenSent([&] { ++doneAtOnce; });
    EXPECT_EQ(doneAtOnce, 1) << "nothing was queued";

    const Messages sent(3,
                        std::string(std::size_t{1024} * 1024, 's')); // more than the socket holds
    for (const auto& message : sent) {
        ASSERT_TRUE(sender.send(message));
    }
    ASSERT_TRUE(sender.send("last"));
    bool done = false;
    sender.whenSent([&] { done = true; });
    // Running every pending event is not enough, since nothing reads the peer end yet.
    iterateUntil([] { return !g_main_context_pending(nullptr); });
    EXPECT_FALSE(done) << "the peer has not read yet";

    Messages received;
    // Wrapping the peer in a channel starts reading it on the same loop, which lets the sender's
    // queue drain.
    FrameChannel receiver(std::move(peer),
                          {.onMessage = [&](std::string m) { received.push_back(std::move(m)); }});
    // done fires once the queue is empty, and all four messages arrive in order, with "last" at
    // the end.
    ASSERT_TRUE(iterateUntil([&] { return done; }));
    ASSERT_TRUE(iterateUntil([&] { return received.size() == sent.size() + 1; }));
    EXPECT_EQ(received.back(), "last");
}

struct WindowMessageCase {
    const char* text;
    std::optional<WindowMessage> message;
};

TEST(WindowMessages, only_window_requests_read_as_one) {
    for (WindowMessage message :
         {WindowMessage::show, WindowMessage::close, WindowMessage::closed}) {
        // Each request's text parses back to the same request.
        EXPECT_EQ(parseWindowMessage(windowMessageText(message)), message);
    }
    // Only an object whose sole key is window, with a known string value, reads as a request.
    // Another name, a number, an extra key, nesting inside a result, another message shape or text
    // that is not JSON all give nullopt.
    const WindowMessageCase cases[] = {
        {R"({"window":"show"})", WindowMessage::show},
        {R"({"window":"raise"})", std::nullopt},
        {R"({"window":1})", std::nullopt},
        {R"({"window":"show","id":1})", std::nullopt},
        {R"({"id":1,"result":{"window":"show"}})", std::nullopt},
        {R"({"event":"status","payload":{}})", std::nullopt},
        {"not json", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseWindowMessage(c.text), c.message) << c.text;
    }
}

} // namespace
} // namespace playtally::gtk
