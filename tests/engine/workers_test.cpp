// The engine's one worker pool: tasks run on up to the most threads, and a thread that cannot
// start leaves the work to fewer threads, or to the caller when there is none.
#include "engine/base/workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

#include "tests/support/thread_limit.h"

namespace br {
namespace {

// Holds every task that enters it until the test lets them all go.
class Gate {
  public:
    void Enter() {
        std::unique_lock<std::mutex> lock(mutex_);
        ++inside_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
    }
    // Waits until n tasks are inside, or a second passed; how many are.
    int WaitFor(int n) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(1), [&] { return inside_ >= n; });
        return inside_;
    }
    void Open() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int inside_ = 0;
    bool open_ = false;
};

TEST(WorkersTest, TasksRunSideBySideOnUpToTheMostThreads) {
    Workers workers(3);
    Gate gate;
    std::vector<std::future<std::thread::id>> ids;
    for (int i = 0; i < 5; ++i) {
        ids.push_back(workers.Run([&] {
            gate.Enter();
            return std::this_thread::get_id();
        }));
    }
    EXPECT_EQ(gate.WaitFor(3), 3);  // three at once, the others wait for one of them
    gate.Open();
    std::set<std::thread::id> threads;
    for (auto& id : ids) {
        threads.insert(id.get());
    }
    EXPECT_EQ(threads.size(), 3u);
    EXPECT_EQ(workers.Threads(), 3u);
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
}

TEST(WorkersTest, WaitReturnsOnceEveryTaskIsDoneAndTheThreadsStayForMore) {
    Workers workers(2);
    std::atomic<int> done = 0;
    for (int round = 1; round <= 3; ++round) {
        for (int i = 0; i < 10; ++i) {
            workers.Post([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                ++done;
            });
        }
        workers.Wait();
        EXPECT_EQ(done, 10 * round);
    }
    EXPECT_LE(workers.Threads(), 2u);
}

TEST(WorkersTest, EndingThePoolFinishesEveryTaskHandedOver) {
    std::atomic<int> done = 0;
    {
        Workers workers(1);
        for (int i = 0; i < 20; ++i) {
            workers.Post([&] { ++done; });
        }
    }
    EXPECT_EQ(done, 20);
}

TEST(WorkersTest, WithoutAThreadATaskIsNotTakenAndTheCallerIsTold) {
    Workers workers(4);
    bool ran = false;
    {
        const test::NoThreadStarts noThreads;
        if (!noThreads.active()) {
            GTEST_SKIP() << "the limit on threads cannot be set here";
        }
        EXPECT_THROW(workers.Post([&] { ran = true; }), std::system_error);
    }
    EXPECT_EQ(workers.Threads(), 0u);
    workers.Wait();  // nothing to wait for
    EXPECT_FALSE(ran);
}

TEST(WorkersTest, APoolOfNoneTakesNoTask) {
    Workers none(0);
    EXPECT_THROW(none.Post([] {}), std::system_error);
    none.Wait();
}

TEST(WorkersTest, ThreadsThatCannotStartLeaveTheWorkToThoseThatDid) {
    Workers workers(4);
    workers.Post([] {});
    workers.Wait();
    ASSERT_EQ(workers.Threads(), 1u);
    std::atomic<int> done = 0;
    {
        const test::NoThreadStarts noThreads;
        if (!noThreads.active()) {
            GTEST_SKIP() << "the limit on threads cannot be set here";
        }
        Gate gate;
        workers.Post([&] { gate.Enter(); });  // keeps the one thread busy
        ASSERT_EQ(gate.WaitFor(1), 1);
        for (int i = 0; i < 5; ++i) {
            EXPECT_NO_THROW(workers.Post([&] { ++done; }));
        }
        gate.Open();
        workers.Wait();
    }
    EXPECT_EQ(done, 5);
    EXPECT_EQ(workers.Threads(), 1u);
}

}  // namespace
}  // namespace br
