#pragma once
// Messages between the tracker and its window process, over a stream socket: each one a frame of
// a 4-byte big-endian length and that many bytes of text. A frame that is empty or over the size
// cap is malformed, and a malformed frame ends the connection: nothing after it can be trusted to
// start where a frame starts.

#include "platform/linux/unique_fd.h"

#include <cstddef>
#include <functional>
#include <glib.h>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace playtally::gtk {

// Larger than any status or reply the program makes by far.
inline constexpr std::size_t kMaxFrameBytes = std::size_t{4} * 1024 * 1024;

// The frame that carries message; requires 0 < message.size() <= kMaxFrameBytes.
std::string encodeFrame(std::string_view message);

// Cuts a byte stream into the messages of its frames.
class FrameReader {
public:
    // Appends bytes and moves every message they complete to messages. False once the stream
    // has held a malformed frame; it then reads nothing more.
    bool feed(std::string_view bytes, std::vector<std::string>& messages);

private:
    std::string buffered_;
    bool broken_ = false;
};

// One end of the connection, watched by the default GLib main context: messages arrive
// on it, and sending never blocks. Event-loop thread only.
class FrameChannel {
public:
    struct Hooks {
        std::function<void(std::string message)> onMessage;
        // The peer closed its end, the connection failed or the peer sent a malformed frame.
        // Called once; nothing arrives after it.
        std::function<void()> onClosed;
    };

    // Takes a connected stream socket and makes it non-blocking.
    FrameChannel(UniqueFd socket, Hooks hooks);
    ~FrameChannel();
    FrameChannel(const FrameChannel&) = delete;
    FrameChannel& operator=(const FrameChannel&) = delete;

    // Queues message for the peer. False when it cannot go: empty, over the cap, the peer not
    // reading (too much already waiting) or the connection closed.
    bool send(std::string_view message);

private:
    static gboolean onReadable(gint fd, GIOCondition condition, gpointer self);
    static gboolean onWritable(gint fd, GIOCondition condition, gpointer self);
    // Writes what the socket takes now; false when the connection failed.
    bool flush();
    void stopWatching();

    UniqueFd socket_;
    Hooks hooks_;
    FrameReader reader_;
    std::string unsent_;
    guint readWatch_ = 0;
    guint writeWatch_ = 0;
    // A hook may destroy the channel; the callbacks find out through this.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace playtally::gtk
