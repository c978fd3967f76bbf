#include "engine/commit/flusher.h"

namespace br {
namespace {

// Enough flushes in flight to fill the journal's commits; more only wait longer.
constexpr std::size_t kThreads = 16;

}  // namespace

Flusher::~Flusher() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) {
        thread.join();
    }
}

std::future<bool> Flusher::Run(std::function<bool()> task) {
    std::packaged_task<bool()> packaged(std::move(task));
    std::future<bool> result = packaged.get_future();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A thread first: a task handed over must never wait for a thread that cannot start.
        // More threads are only quicker, so one that cannot start is missed only when there is
        // none yet; then the task is not taken and the failure goes to the caller.
        if (idle_ <= tasks_.size() && threads_.size() < kThreads) {
            try {
                threads_.reserve(kThreads);
                threads_.emplace_back([this] { Work(); });
            } catch (...) {
                if (threads_.empty()) {
                    throw;
                }
            }
        }
        tasks_.push_back(std::move(packaged));
    }
    wake_.notify_one();
    return result;
}

void Flusher::Work() {
    for (;;) {
        std::packaged_task<bool()> task;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            ++idle_;
            wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
            --idle_;
            if (tasks_.empty()) {
                return;  // stopping, and nothing left
            }
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task();
    }
}

}  // namespace br
