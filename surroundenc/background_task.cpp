#include "background_task.h"

#include <chrono>
#include <system_error>

#if defined(__linux__)
#include <sched.h>
#endif

namespace velmora {

namespace {

// A hand-over is awaited by spinning up to this long before the waiting thread sleeps. While a
// file is coded a task is handed over every few hundred microseconds, and waking a sleeping thread
// can take as long as a task, far longer on virtual machines (a six-channel encode on a two-core
// virtual machine took about a fifth longer with 150 us than with 2 ms). With one processor the
// spinning side only holds up the other: it sleeps at once.
constexpr auto kSpin = std::chrono::microseconds(2000);

std::chrono::microseconds spinAllowed() {
    unsigned processors = std::thread::hardware_concurrency();
#if defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) processors = unsigned(CPU_COUNT(&set));
#endif
    return processors >= 2 ? kSpin : std::chrono::microseconds(0);
}

inline void relax() {
#if defined(__i386__) || defined(__x86_64__)
    __builtin_ia32_pause();
#endif
}

template <typename Ready>
void spinFor(Ready ready, std::chrono::microseconds spin) {
    if (spin.count() <= 0) return;
    const auto until = std::chrono::steady_clock::now() + spin;
    for (int i = 0; !ready(); ++i) {
        relax();
        if ((i & 63) == 63 && std::chrono::steady_clock::now() > until) return;
    }
}

}  // namespace

BackgroundTask::~BackgroundTask() {
    if (!thread_.joinable()) return;
    wait();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
        quitting_.store(true, std::memory_order_relaxed);
    }
    wake_.notify_one();
    thread_.join();
}

bool BackgroundTask::start() {
    if (thread_.joinable()) return true;
    spin_ = spinAllowed();
    try {
        thread_ = std::thread([this] { loop(); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void BackgroundTask::post(Function function, void* context, int argument) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        function_ = function;
        context_ = context;
        argument_ = argument;
        pending_.store(true, std::memory_order_release);
    }
    wake_.notify_one();
}

void BackgroundTask::wait() {
    spinFor([this] { return !pending_.load(std::memory_order_acquire); }, spin_);
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return !pending_.load(std::memory_order_relaxed); });
}

void BackgroundTask::loop() {
    for (;;) {
        spinFor([this] { return pending_.load(std::memory_order_acquire) || quitting_.load(std::memory_order_relaxed); },
                spin_);
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [this] { return pending_.load(std::memory_order_relaxed) || quit_; });
        if (!pending_.load(std::memory_order_relaxed)) return;
        const Function function = function_;
        void* const context = context_;
        const int argument = argument_;
        lock.unlock();
        function(context, argument);
        lock.lock();
        pending_.store(false, std::memory_order_release);
        lock.unlock();
        done_.notify_one();
    }
}

}  // namespace velmora
