/*
 * Starts a detached thread that names itself before running its body. A failed thread creation is
 * caught as std::system_error and reported as false.
 */
#include "app/named_thread.h"

#include "app/thread_name.h"

#include <system_error>
#include <thread>

namespace playtally {

bool startNamedThread(std::string name, std::function<void()> body) {
    try {
        std::thread([name = std::move(name), body = std::move(body)] {
            setCurrentThreadName(name);
            body();
        }).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

} // namespace playtally
