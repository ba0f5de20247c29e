// Prints what a flood of large frames costs the tracker's side of the window channel: the most
// frames handled in one turn of the event loop, and the process's peak memory. A writer thread
// sends 60 KB frames as fast as the socket takes them.
//
// Usage: frame_flood_bench [frames]   (default 3000)

#include "shell/gtk/frame_channel.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <glib.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>

namespace {

using namespace playtally;
using namespace playtally::gtk;

constexpr std::size_t kFrameBytes = std::size_t{60} * 1024;

void flood(int socket, std::size_t frames) {
    const std::string frame = encodeFrame(std::string(kFrameBytes, 'f'));
    for (std::size_t i = 0; i < frames; ++i) {
        for (std::size_t at = 0; at < frame.size();) {
            const ssize_t sent = send(socket, frame.data() + at, frame.size() - at, MSG_NOSIGNAL);
            if (sent <= 0) {
                return;
            }
            at += static_cast<std::size_t>(sent);
        }
    }
}

// Counts the loop's turns: a default-priority source that runs once per turn it gets.
gboolean countTurn(gpointer turns) {
    ++*static_cast<std::size_t*>(turns);
    return G_SOURCE_CONTINUE;
}

} // namespace

int main(int argc, char** argv) {
    const std::size_t frames = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 3000;
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        std::perror("socketpair");
        return 1;
    }
    UniqueFd writerEnd(ends[0]);
    std::thread writer([&] {
        flood(writerEnd.get(), frames);
        writerEnd.reset();
    });

    std::size_t turns = 0, received = 0, lastTurn = 0, inTurn = 0, largestBatch = 0;
    const guint counter = g_idle_add_full(G_PRIORITY_DEFAULT, countTurn, &turns, nullptr);
    bool closed = false;
    FrameChannel channel(UniqueFd(ends[1]), {.onMessage =
                                                 [&](const std::string&) {
                                                     ++received;
                                                     if (turns != lastTurn) {
                                                         lastTurn = turns;
                                                         inTurn = 0;
                                                     }
                                                     largestBatch =
                                                         std::max(largestBatch, ++inTurn);
                                                 },
                                             .onClosed = [&] { closed = true; }});
    while (!closed) {
        g_main_context_iteration(nullptr, TRUE);
    }
    writer.join();
    g_source_remove(counter);

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("frames %zu of %zu, largest batch %zu, peak RSS %ld KiB\n", received, frames,
                largestBatch, usage.ru_maxrss);
    return 0;
}
