// The platform layer's threads, sleeping and program path on POSIX systems.
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "platform.h"

namespace velmora::platform {

// joined records a successful pthread_join, so that threadTerminate and threadClose never join or
// detach the same thread again.
struct Thread {
    pthread_t id;
    ThreadEntry entry;
    void* argument;
    bool joined;
};

namespace {

void* threadTrampoline(void* p) {
    auto* t = static_cast<Thread*>(p);
    t->entry(t->argument);
    return nullptr;
}

}  // namespace

Thread* threadStart(ThreadEntry entry, void* argument) {
    auto* t = new (std::nothrow) Thread{{}, entry, argument, false};
    if (t == nullptr) return nullptr;
    if (pthread_create(&t->id, nullptr, threadTrampoline, t) != 0) {
        delete t;
        return nullptr;
    }
    return t;
}

WaitResult threadWait(Thread* t) {
    // Blocks until the thread ends; this version never returns TimedOut.
    if (pthread_join(t->id, nullptr) != 0) return WaitResult::Failed;
    t->joined = true;
    return WaitResult::Ended;
}

void threadTerminate(Thread* t) {
    if (t->joined) return;
    // Cancellation takes effect only at a cancellation point; the join then waits for the thread
    // to finish.
    pthread_cancel(t->id);
    if (pthread_join(t->id, nullptr) == 0) t->joined = true;
}

void threadClose(Thread* t) {
    if (t == nullptr) return;
    // An unjoined thread is detached, so its resources are freed whenever it ends.
    if (!t->joined) pthread_detach(t->id);
    delete t;
}

void sleepMs(int milliseconds) {
    if (milliseconds < 0) milliseconds = 0;
    // For example, 1500 ms becomes {1 s, 500000000 ns}.
    timespec left{milliseconds / 1000, long(milliseconds % 1000) * 1000000L};
    // On EINTR, nanosleep writes the time still left into left, and the loop sleeps for the
    // remainder.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

bool hostProgramPath(char* out, size_t size) {
    if (size == 0) return false;
    const ssize_t n = readlink("/proc/self/exe", out, size);
    // readlink does not add a terminator. A result equal to size may be truncated, so it is
    // rejected.
    if (n <= 0 || size_t(n) >= size) {
        out[0] = '\0';
        return false;
    }
    out[n] = '\0';
    return true;
}

}  // namespace velmora::platform
