#include "background_task.h"

#include <chrono>
#include <system_error>

namespace velmora {

namespace {

// A hand-over is awaited by spinning this long before the waiting thread sleeps: waking a sleeping
// thread costs tens of microseconds on some systems, about what one task takes.
constexpr auto kSpin = std::chrono::microseconds(150);

inline void relax() {
#if defined(__i386__) || defined(__x86_64__)
    __builtin_ia32_pause();
#endif
}

template <typename Ready>
void spinFor(Ready ready) {
    const auto until = std::chrono::steady_clock::now() + kSpin;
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
    spinFor([this] { return !pending_.load(std::memory_order_acquire); });
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return !pending_.load(std::memory_order_relaxed); });
}

void BackgroundTask::loop() {
    for (;;) {
        spinFor([this] { return pending_.load(std::memory_order_acquire) || quitting_.load(std::memory_order_relaxed); });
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
