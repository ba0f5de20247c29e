#include "app/priority.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

namespace playtally {

void lowerTrackerPriority() {
    // nice 10 for the whole process (the window included), as below-normal priority is on Windows.
    setpriority(PRIO_PROCESS, 0, 10);
    // The tracker thread only runs when the CPU would otherwise idle.
    sched_param param{};
    pthread_setschedparam(pthread_self(), SCHED_IDLE, &param);
}

} // namespace playtally
