#include "app/thread_name.h"

#include <pthread.h>
#include <string>

namespace playtally {

void setCurrentThreadName(std::string_view name) {
    // Linux keeps at most 15 bytes of a thread's name.
    const std::string shortName(name.substr(0, 15));
    pthread_setname_np(pthread_self(), shortName.c_str());
}

} // namespace playtally
