/*
 * Starts a helper program with fork and execv, with its standard output joined to a pipe whose
 * read end the parent keeps. PosixChild reads the helper's ready byte from that pipe, and ends the
 * helper with SIGKILL, reaping it with waitpid, either on request or when destroyed.
 */
#include "child_process.h"
#include "platform/linux/unique_fd.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace playtally::test_support {
namespace {

// readlink does not add a terminator, so the string is built from the returned length. On failure
// the current folder stands in, and otherwise everything from the last slash on is dropped.
std::string ownFolder() {
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0) {
        return ".";
    }
    std::string path(buffer, static_cast<std::size_t>(length));
    return path.substr(0, path.find_last_of('/'));
}

class PosixChild final : public ChildProcess {
public:
    PosixChild(pid_t pid, int output) : pid_(pid), output_(output) {}
    // Killing in the destructor means a test that fails early still leaves no helper running.
    ~PosixChild() override { kill(); }

    // A read of 0 means end of file: the helper exited or closed its output without writing, so
    // the wait returns false instead of blocking forever. Only EINTR is retried.
    bool waitForByte() override {
        char byte = 0;
        for (;;) {
            const ssize_t got = ::read(output_.get(), &byte, 1);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            return got == 1;
        }
    }

    // Setting pid_ to −1 after the reap makes a second kill, or the destructor after an explicit
    // kill, do nothing.
    void kill() override {
        if (pid_ <= 0) {
            return;
        }
        ::kill(pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }

private:
    pid_t pid_;
    UniqueFd output_;
};

} // namespace

std::unique_ptr<ChildProcess> startHelper(const std::string& name, const std::string& argument) {
    const std::string program = ownFolder() + "/" + name;
    int fds[2];
    // O_CLOEXEC keeps both pipe ends out of the executed program. The descriptor that dup2 makes
    // for standard output has no close-on-exec flag, so it survives execv.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return nullptr;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return nullptr;
    }
    // In the child, an execv that returns has failed, and the exit status is 127.
    if (pid == 0) {
        ::dup2(fds[1], STDOUT_FILENO);
        char* const args[] = {const_cast<char*>(program.c_str()),
                              const_cast<char*>(argument.c_str()), nullptr};
        ::execv(program.c_str(), args);
        ::_exit(127);
    }
    ::close(fds[1]);
    // The parent closed its copy of the write end just before this, so the helper's exit gives the
    // reader end of file.
    return std::make_unique<PosixChild>(pid, fds[0]);
}

#if defined(__SANITIZE_ADDRESS__)
// A sanitized helper takes a tenth of a second or more just to start.
int killRounds() {
    // With the address sanitizer each helper start is slower, so fewer kill rounds are run.
    return 200;
}
#else
int killRounds() {
    return 1000;
}
#endif

} // namespace playtally::test_support
