// A few threads that wait for the disk, so that the run does not: flushing a finished file
// takes about a millisecond, nearly all of it waiting, and flushes issued together share the
// file system's journal commits.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace br {

class Flusher {
  public:
    Flusher() = default;
    // Waits for every task handed over, then ends the threads.
    ~Flusher();
    Flusher(const Flusher&) = delete;
    Flusher& operator=(const Flusher&) = delete;

    // Runs task on one of the threads; the future gives its result. Throws std::system_error
    // when no thread can be started, std::bad_alloc when memory runs out; the task is then
    // not taken.
    std::future<bool> Run(std::function<bool()> task);

  private:
    void Work();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::packaged_task<bool()>> tasks_;
    std::size_t idle_ = 0;  // threads waiting for a task
    bool stopping_ = false;
    std::vector<std::thread> threads_;  // started with the first task
};

}  // namespace br
