#include "engine/base/workers.h"

#include <system_error>

namespace br {

Workers::~Workers() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) {
        thread.join();
    }
}

void Workers::Post(std::function<void()> task) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A thread first, where the idle ones have tasks enough: more threads are only quicker,
        // so one that cannot start is missed only when there is none yet.
        if (waiting_ <= tasks_.size() && threads_.size() < most_) {
            try {
                threads_.reserve(most_);
                threads_.emplace_back([this] { Work(); });
            } catch (...) {
                if (threads_.empty()) {
                    throw;
                }
            }
        }
        if (threads_.empty()) {
            // A pool of none: no task would ever run.
            throw std::system_error(
                std::make_error_code(std::errc::resource_unavailable_try_again));
        }
        tasks_.push_back(std::move(task));
        ++unfinished_;
    }
    wake_.notify_one();
}

void Workers::StartAll() {
    std::lock_guard<std::mutex> lock(mutex_);
    try {
        threads_.reserve(most_);
        while (threads_.size() < most_) {
            threads_.emplace_back([this] { Work(); });
        }
    } catch (...) {
        // Fewer threads: Post starts the rest where it can.
    }
}

void Workers::Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [this] { return unfinished_ == 0; });
}

std::size_t Workers::Threads() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return threads_.size();
}

void Workers::Work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        ++waiting_;
        wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
        --waiting_;
        if (tasks_.empty()) {
            return;  // stopping, and nothing left
        }
        std::function<void()> task = std::move(tasks_.front());
        tasks_.pop_front();
        lock.unlock();
        task();
        task = nullptr;  // what it holds goes before Wait returns
        lock.lock();
        if (--unfinished_ == 0) {
            idle_.notify_all();
        }
    }
}

}  // namespace br
