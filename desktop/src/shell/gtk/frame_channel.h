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
#include <optional>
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
    // Appends bytes. False once the stream has held a malformed frame; it then takes nothing
    // more, and next() gives only the messages whole before it.
    bool feed(std::string_view bytes);

    // The oldest whole message not taken yet; none when no whole frame waits.
    std::optional<std::string> next();

private:
    std::string buffered_;
    std::size_t taken_ = 0;   // bytes at the front of buffered_ already handed out
    std::size_t checked_ = 0; // bytes at the front of buffered_ that make whole, valid frames
    bool broken_ = false;
};

// How much one turn of the event loop handles of what the peer sent before the loop runs its
// other sources: a peer writing as fast as it can must not stall the program, nor make it read
// everything into memory before handling any of it. A few dozen page calls; 1 MiB read.
inline constexpr std::size_t kMaxFramesPerTurn = 32;
inline constexpr std::size_t kMaxBytesReadPerTurn = std::size_t{1024} * 1024;

// One end of the connection, watched by the default GLib main context: messages arrive on it, a
// batch per turn of the loop, and sending never blocks. A peer that does not read what is sent
// to it counts as gone: once too much waits for it, the connection ends. Event-loop thread only.
class FrameChannel {
public:
    struct Hooks {
        std::function<void(std::string message)> onMessage;
        // The peer closed its end, the connection failed, the peer sent a malformed frame or
        // stopped reading. Called once, after every whole message that came before; nothing
        // arrives after it.
        std::function<void()> onClosed;
    };

    // Takes a connected stream socket and makes it non-blocking.
    FrameChannel(UniqueFd socket, Hooks hooks);
    ~FrameChannel();
    FrameChannel(const FrameChannel&) = delete;
    FrameChannel& operator=(const FrameChannel&) = delete;

    // Queues message for the peer. False when it cannot go: empty, over the cap, or the
    // connection over; a peer that leaves too much waiting ends the connection here.
    bool send(std::string_view message);

    // Calls done once everything queued has gone into the socket or the connection is over: at
    // once when nothing waits, otherwise from the event loop. The last call's done counts.
    void whenSent(std::function<void()> done);

    // The source that reads; public only for GLib's table of its functions.
    struct ReadSource;

private:
    static gboolean onWritable(gint fd, GIOCondition condition, gpointer self);
    // Handles one batch of what the peer sent; false once the connection is over.
    bool readBatch();
    // Reads once from the socket into the reader; false when nothing more comes this turn.
    bool receive(std::size_t& received);
    // Ends the connection from the next turn of the loop, after the whole messages read so far.
    void endSoon();
    // Writes what the socket takes now; false when the connection failed.
    bool flush();
    void sent();
    void stopWatching();

    UniqueFd socket_;
    Hooks hooks_;
    FrameReader reader_;
    std::string unsent_;
    std::function<void()> whenSent_;
    GSource* readSource_ = nullptr;
    guint writeWatch_ = 0;
    bool over_ = false;
    // A hook may destroy the channel; the callbacks find out through this.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace playtally::gtk
