#include "broker/store/BackgroundThread.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

namespace brokerthreads {

bool becomeBackground(const char* name)
{
    pthread_setname_np(pthread_self(), name);
    const id_t self = static_cast<id_t>(::gettid());
    // On Linux a priority set for a thread's own id is that thread's alone.
    errno = 0;
    const int now = ::getpriority(PRIO_PROCESS, self);
    if (now == -1 && errno != 0)
        return false;
    return ::setpriority(PRIO_PROCESS, self, now + kBackgroundNiceSteps) == 0;
}

} // namespace brokerthreads
