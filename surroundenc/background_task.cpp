#include "background_task.h"

#include <system_error>

namespace velmora {

BackgroundTask::~BackgroundTask() {
    if (!thread_.joinable()) return;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [this] { return !pending_; });
        quit_ = true;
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
        pending_ = true;
    }
    wake_.notify_one();
}

void BackgroundTask::wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return !pending_; });
}

void BackgroundTask::loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return pending_ || quit_; });
        if (!pending_) return;
        const Function function = function_;
        void* const context = context_;
        const int argument = argument_;
        lock.unlock();
        function(context, argument);
        lock.lock();
        pending_ = false;
        done_.notify_one();
    }
}

}  // namespace velmora
