#pragma once
// The process environment is one array shared by every thread: setenv may
// move it while another thread hands it to a new process (posix_spawn reads
// `environ` as it stands). Code that changes the environment after threads
// have started, and code that starts a process with it, hold this lock.
#include <mutex>

namespace vantrel {

inline std::mutex& ProcessEnvironmentMutex()
{
    static std::mutex mutex;
    return mutex;
}

}  // namespace vantrel
