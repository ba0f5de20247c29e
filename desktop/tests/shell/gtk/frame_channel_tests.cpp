// The framing of the messages between the tracker and its window process.

#include "shell/gtk/frame_channel.h"
#include "shell/gtk/window_messages.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

namespace playtally::gtk {
namespace {

using Messages = std::vector<std::string>;

TEST(FrameReader, messages_come_out_whole_however_the_stream_is_cut) {
    const Messages sent = {R"({"id":1,"command":"get_status"})", "x", std::string(70000, 'a')};
    std::string stream;
    for (const auto& message : sent) {
        stream += encodeFrame(message);
    }
    for (std::size_t chunk : {std::size_t(1), std::size_t(3), std::size_t(4096), stream.size()}) {
        SCOPED_TRACE(chunk);
        FrameReader reader;
        Messages received;
        for (std::size_t at = 0; at < stream.size(); at += chunk) {
            ASSERT_TRUE(reader.feed(std::string_view(stream).substr(at, chunk), received));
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
    ASSERT_FALSE(reader.feed(good + GetParam().header, received));
    EXPECT_EQ(received, Messages{"before"}) << "what came before still counts";
    EXPECT_FALSE(reader.feed(encodeFrame("after"), received));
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

TEST(FrameReader, message_at_the_cap_passes) {
    FrameReader reader;
    Messages received;
    const std::string largest(kMaxFrameBytes, 'a');
    ASSERT_TRUE(reader.feed(encodeFrame(largest), received));
    ASSERT_EQ(received.size(), 1U);
    EXPECT_EQ(received[0].size(), kMaxFrameBytes);
}

// Runs the default main context until done() holds; false when it never does.
bool iterateUntil(const std::function<bool()>& done) {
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
        EXPECT_FALSE(sender.send("")) << "an empty frame would be malformed";
        EXPECT_FALSE(sender.send(std::string(kMaxFrameBytes + 1, 'c')));
        ASSERT_TRUE(iterateUntil([&] { return received.size() == sent.size(); }));
        EXPECT_EQ(received, sent);
    }
    EXPECT_TRUE(iterateUntil([&] { return closed; }));
}

struct WindowMessageCase {
    const char* text;
    std::optional<WindowMessage> message;
};

TEST(WindowMessages, only_window_requests_read_as_one) {
    for (WindowMessage message :
         {WindowMessage::show, WindowMessage::close, WindowMessage::closed}) {
        EXPECT_EQ(parseWindowMessage(windowMessageText(message)), message);
    }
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
