#include "shell/gtk/frame_channel.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <glib-unix.h>
#include <sys/socket.h>
#include <utility>

namespace playtally::gtk {
namespace {

constexpr std::size_t kHeaderBytes = 4;
// What may wait for a peer before it counts as gone: a few of the largest frames, so that a peer
// that reads at all never comes near it.
constexpr std::size_t kMaxUnsentBytes = 4 * kMaxFrameBytes;
constexpr std::size_t kReadChunk = std::size_t{64} * 1024;

std::uint32_t headerLength(std::string_view header) {
    std::uint32_t length = 0;
    for (std::size_t i = 0; i < kHeaderBytes; ++i) {
        length = (length << 8) | static_cast<unsigned char>(header[i]);
    }
    return length;
}

} // namespace

std::string encodeFrame(std::string_view message) {
    const auto length = static_cast<std::uint32_t>(message.size());
    std::string frame;
    frame.reserve(kHeaderBytes + message.size());
    for (int shift = 24; shift >= 0; shift -= 8) {
        frame.push_back(static_cast<char>((length >> shift) & 0xff));
    }
    frame.append(message);
    return frame;
}

bool FrameReader::feed(std::string_view bytes) {
    if (broken_) {
        return false;
    }
    buffered_.erase(0, taken_);
    checked_ -= taken_;
    taken_ = 0;
    buffered_.append(bytes);
    // Every frame is checked as soon as its header is in, so that a malformed one ends the
    // stream before anything after it is handed out.
    while (buffered_.size() - checked_ >= kHeaderBytes) {
        const std::uint32_t length = headerLength(std::string_view(buffered_).substr(checked_));
        if (length == 0 || length > kMaxFrameBytes) {
            broken_ = true;
            buffered_.resize(checked_);
            return false;
        }
        if (buffered_.size() - checked_ - kHeaderBytes < length) {
            break;
        }
        checked_ += kHeaderBytes + length;
    }
    return true;
}

std::optional<std::string> FrameReader::next() {
    if (taken_ == checked_) {
        return std::nullopt;
    }
    const std::uint32_t length = headerLength(std::string_view(buffered_).substr(taken_));
    std::string message = buffered_.substr(taken_ + kHeaderBytes, length);
    taken_ += kHeaderBytes + length;
    return message;
}

// The read side as a GLib source of its own, so that it can ask for another turn while whole
// messages wait that the socket no longer signals.
struct FrameChannel::ReadSource {
    GSource base;
    FrameChannel* channel;

    static gboolean dispatch(GSource* source, GSourceFunc /*callback*/, gpointer /*data*/) {
        g_source_set_ready_time(source, -1);
        return reinterpret_cast<ReadSource*>(source)->channel->readBatch() ? G_SOURCE_CONTINUE
                                                                           : G_SOURCE_REMOVE;
    }
};

namespace {

// Without prepare and check, GLib dispatches the source when its descriptor is ready or its
// ready time has come.
GSourceFuncs readSourceFuncs{
    .prepare = nullptr,
    .check = nullptr,
    .dispatch = &FrameChannel::ReadSource::dispatch,
    .finalize = nullptr,
    .closure_callback = nullptr,
    .closure_marshal = nullptr,
};

} // namespace

FrameChannel::FrameChannel(UniqueFd socket, Hooks hooks)
    : socket_(std::move(socket)), hooks_(std::move(hooks)) {
    const int flags = ::fcntl(socket_.get(), F_GETFL);
    ::fcntl(socket_.get(), F_SETFL, flags | O_NONBLOCK);
    readSource_ = g_source_new(&readSourceFuncs, sizeof(ReadSource));
    reinterpret_cast<ReadSource*>(readSource_)->channel = this;
    g_source_add_unix_fd(readSource_, socket_.get(), GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR));
    g_source_attach(readSource_, nullptr);
}

FrameChannel::~FrameChannel() {
    stopWatching();
}

void FrameChannel::stopWatching() {
    if (readSource_ != nullptr) {
        g_source_destroy(readSource_);
        g_source_unref(readSource_);
        readSource_ = nullptr;
    }
    if (writeWatch_ != 0) {
        g_source_remove(writeWatch_);
        writeWatch_ = 0;
    }
}

bool FrameChannel::send(std::string_view message) {
    if (over_ || message.empty() || message.size() > kMaxFrameBytes) {
        return false;
    }
    if (unsent_.size() + kHeaderBytes + message.size() > kMaxUnsentBytes) {
        endSoon(); // the peer stopped reading
        return false;
    }
    unsent_ += encodeFrame(message);
    if (writeWatch_ != 0) {
        return true; // the socket is full; the write watch sends it in order
    }
    if (!flush()) {
        endSoon();
        return false;
    }
    if (!unsent_.empty()) {
        writeWatch_ = g_unix_fd_add(socket_.get(), G_IO_OUT, &FrameChannel::onWritable, this);
    }
    return true;
}

void FrameChannel::whenSent(std::function<void()> done) {
    if (unsent_.empty()) {
        done();
        return;
    }
    whenSent_ = std::move(done);
}

void FrameChannel::endSoon() {
    over_ = true;
    unsent_.clear();
    if (writeWatch_ != 0) {
        g_source_remove(writeWatch_);
        writeWatch_ = 0;
    }
    if (readSource_ != nullptr) {
        g_source_set_ready_time(readSource_, 0);
    }
}

bool FrameChannel::flush() {
    while (!unsent_.empty()) {
        // MSG_NOSIGNAL: a peer that is gone is an error here, not a SIGPIPE for the program.
        const ssize_t sent = ::send(socket_.get(), unsent_.data(), unsent_.size(), MSG_NOSIGNAL);
        if (sent > 0) {
            unsent_.erase(0, static_cast<std::size_t>(sent));
        } else if (sent < 0 && errno == EINTR) {
            continue;
        } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return true;
        } else {
            return false;
        }
    }
    return true;
}

gboolean FrameChannel::onWritable(gint, GIOCondition, gpointer self) {
    auto& channel = *static_cast<FrameChannel*>(self);
    const bool written = channel.flush();
    if (written && !channel.unsent_.empty()) {
        return G_SOURCE_CONTINUE;
    }
    channel.writeWatch_ = 0; // removed by returning below
    if (!written) {
        channel.endSoon();
        return G_SOURCE_REMOVE;
    }
    if (auto done = std::exchange(channel.whenSent_, nullptr)) {
        done(); // may destroy the channel
    }
    return G_SOURCE_REMOVE;
}

bool FrameChannel::receive(std::size_t& received) {
    char buffer[kReadChunk];
    for (;;) {
        const ssize_t got = ::recv(socket_.get(), buffer, sizeof buffer, 0);
        if (got > 0) {
            received += static_cast<std::size_t>(got);
            over_ = !reader_.feed(std::string_view(buffer, static_cast<std::size_t>(got)));
            return true;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // Nothing more for now; otherwise the peer's end is closed or the connection failed.
        over_ = !(got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
        return false;
    }
}

bool FrameChannel::readBatch() {
    // The hooks may destroy the channel: they are copied, and it is looked for after each.
    const std::weak_ptr<bool> alive = alive_;
    const Hooks hooks = hooks_;
    std::size_t handled = 0;
    std::size_t received = 0;
    while (handled < kMaxFramesPerTurn) {
        if (std::optional<std::string> message = reader_.next()) {
            ++handled;
            if (hooks.onMessage) {
                hooks.onMessage(std::move(*message));
            }
            if (alive.expired()) {
                return false;
            }
            continue;
        }
        if (over_ || received >= kMaxBytesReadPerTurn || !receive(received)) {
            break;
        }
    }
    if (handled == kMaxFramesPerTurn || received >= kMaxBytesReadPerTurn) {
        g_source_set_ready_time(readSource_, 0); // the rest next turn
        return true;
    }
    if (!over_) {
        return true;
    }
    stopWatching();
    socket_.reset();
    std::function<void()> done = std::exchange(whenSent_, nullptr);
    if (hooks.onClosed) {
        hooks.onClosed();
    }
    if (done && !alive.expired()) {
        done();
    }
    return false;
}

} // namespace playtally::gtk
