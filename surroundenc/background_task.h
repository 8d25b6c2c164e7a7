// One task at a time on a thread of its own: the caller hands a task over, goes on with its own
// work and waits for the task before handing over the next. The thread sleeps while it has
// nothing to do; each side spins a while before it sleeps (where there is more than one
// processor), since waking a thread costs about what a task takes.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace velmora {

class BackgroundTask {
public:
    using Function = void (*)(void* context, int argument);

    BackgroundTask() = default;
    BackgroundTask(const BackgroundTask&) = delete;
    BackgroundTask& operator=(const BackgroundTask&) = delete;
    ~BackgroundTask();

    // Starts the thread; false when the system has none to give (the caller then runs its tasks
    // itself).
    bool start();
    bool running() const { return thread_.joinable(); }
    // Hands over function(context, argument); the previous task must have been waited for.
    void post(Function function, void* context, int argument);
    // Returns once the task handed over last has finished (at once when there is none).
    void wait();

private:
    void loop();

    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    Function function_ = nullptr;
    void* context_ = nullptr;
    int argument_ = 0;
    std::atomic<bool> pending_{false};   // a task handed over and not yet finished
    std::atomic<bool> quitting_{false};  // the thread is to end (quit_ is its copy under the mutex)
    bool quit_ = false;
    std::chrono::microseconds spin_{0};  // set before the thread starts
};

}  // namespace velmora
