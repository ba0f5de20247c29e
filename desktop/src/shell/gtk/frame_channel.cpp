#include "shell/gtk/frame_channel.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <glib-unix.h>
#include <sys/socket.h>

namespace playtally::gtk {
namespace {

constexpr std::size_t kHeaderBytes = 4;
// What may wait for a peer that does not read before new messages are dropped.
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

bool FrameReader::feed(std::string_view bytes, std::vector<std::string>& messages) {
    if (broken_) {
        return false;
    }
    buffered_.append(bytes);
    std::size_t start = 0;
    while (buffered_.size() - start >= kHeaderBytes) {
        const std::uint32_t length = headerLength(std::string_view(buffered_).substr(start));
        if (length == 0 || length > kMaxFrameBytes) {
            broken_ = true;
            buffered_.clear();
            return false;
        }
        if (buffered_.size() - start - kHeaderBytes < length) {
            break;
        }
        messages.push_back(buffered_.substr(start + kHeaderBytes, length));
        start += kHeaderBytes + length;
    }
    buffered_.erase(0, start);
    return true;
}

FrameChannel::FrameChannel(UniqueFd socket, Hooks hooks)
    : socket_(std::move(socket)), hooks_(std::move(hooks)) {
    const int flags = ::fcntl(socket_.get(), F_GETFL);
    ::fcntl(socket_.get(), F_SETFL, flags | O_NONBLOCK);
    readWatch_ = g_unix_fd_add(socket_.get(), GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR),
                               &FrameChannel::onReadable, this);
}

FrameChannel::~FrameChannel() {
    stopWatching();
}

void FrameChannel::stopWatching() {
    if (readWatch_ != 0) {
        g_source_remove(readWatch_);
        readWatch_ = 0;
    }
    if (writeWatch_ != 0) {
        g_source_remove(writeWatch_);
        writeWatch_ = 0;
    }
}

bool FrameChannel::send(std::string_view message) {
    if (!socket_ || message.empty() || message.size() > kMaxFrameBytes ||
        unsent_.size() > kMaxUnsentBytes) {
        return false;
    }
    unsent_ += encodeFrame(message);
    if (writeWatch_ != 0) {
        return true; // the socket is full; the write watch sends it in order
    }
    if (!flush()) {
        return false; // the read watch reports the closed connection
    }
    if (!unsent_.empty()) {
        writeWatch_ = g_unix_fd_add(socket_.get(), G_IO_OUT, &FrameChannel::onWritable, this);
    }
    return true;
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
            unsent_.clear();
            return false;
        }
    }
    return true;
}

gboolean FrameChannel::onWritable(gint, GIOCondition, gpointer self) {
    auto& channel = *static_cast<FrameChannel*>(self);
    if (channel.flush() && !channel.unsent_.empty()) {
        return G_SOURCE_CONTINUE;
    }
    channel.writeWatch_ = 0;
    return G_SOURCE_REMOVE;
}

gboolean FrameChannel::onReadable(gint fd, GIOCondition, gpointer self) {
    auto& channel = *static_cast<FrameChannel*>(self);
    std::vector<std::string> messages;
    bool closed = false;
    char buffer[kReadChunk];
    while (!closed) {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got > 0) {
            closed = !channel.reader_.feed(std::string_view(buffer, std::size_t(got)), messages);
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        } else {
            closed = true; // the peer's end is closed, or the connection failed
        }
    }

    // The hooks may destroy the channel: they are copied, and it is looked for after each.
    const std::weak_ptr<bool> alive = channel.alive_;
    const Hooks hooks = channel.hooks_;
    for (std::string& message : messages) {
        if (hooks.onMessage) {
            hooks.onMessage(std::move(message));
        }
        if (alive.expired()) {
            return G_SOURCE_REMOVE;
        }
    }
    if (!closed) {
        return G_SOURCE_CONTINUE;
    }
    channel.readWatch_ = 0; // removed by returning below
    if (channel.writeWatch_ != 0) {
        g_source_remove(channel.writeWatch_);
        channel.writeWatch_ = 0;
    }
    channel.socket_.reset();
    if (hooks.onClosed) {
        hooks.onClosed();
    }
    return G_SOURCE_REMOVE;
}

} // namespace playtally::gtk
