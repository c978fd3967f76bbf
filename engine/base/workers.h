// A few threads that take tasks from one queue, for the engine's work that more threads only make
// sooner: flushes, the reading ahead of files and folders, the walk, and removing old files.
//
// Threads start as tasks come, up to the most given, and stay until the pool ends. The rule for a
// thread that cannot start is "start what you can": a task handed over never waits for a thread
// that cannot start. Where a thread is there already the task waits for it, so the work runs on
// fewer threads; where none is, Post throws and the task is not taken, and each caller decides
// what that means (doing it on its own thread, doing without, or ending the run).
//
// Calling sequence: Post (or Run) from any thread but the pool's own → Wait, where the caller
// needs the tasks' work done → the destructor, which waits for every task handed over, then ends
// the threads.
//
// Error handling: a task must not throw (as the function of a std::thread must not); Run's
// future carries what its task threw.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace br {

class Workers {
  public:
    explicit Workers(std::size_t most) : most_(most) {}
    ~Workers();
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    // Hands task over to a thread, starting one where none is idle and fewer than the most run.
    // Throws std::system_error when no thread is there and none can start, std::bad_alloc when
    // memory runs out; the task is then not taken.
    void Post(std::function<void()> task);

    // Post, with a future for task's result.
    template <class Task>
    std::future<std::invoke_result_t<Task&>> Run(Task task) {
        using Result = std::invoke_result_t<Task&>;
        auto packaged = std::make_shared<std::packaged_task<Result()>>(std::move(task));
        std::future<Result> result = packaged->get_future();
        Post([packaged] { (*packaged)(); });
        return result;
    }

    // Starts the threads that are still to start, up to the most given, as far as they can:
    // then a task handed over later wakes one that waits, and starts none. For a pool whose
    // tasks are handed over where starting a thread would hold others up.
    void StartAll();

    // Waits until every task handed over so far is done; the threads stay for more.
    void Wait();

    // How many threads started.
    std::size_t Threads() const;

  private:
    void Work();

    const std::size_t most_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;  // a task came, or the pool ends
    std::condition_variable idle_;  // every task is done
    std::deque<std::function<void()>> tasks_;
    std::size_t unfinished_ = 0;  // tasks handed over and not yet done
    std::size_t waiting_ = 0;     // threads waiting for a task
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace br
