#include "engine/run/pipeline.h"

#include <sys/stat.h>
#include <unistd.h>

#include "engine/run/turn_end.h"

namespace br {
namespace {

// A file that failed where it was read ahead, or that the reader gave up before: it is done
// again in its turn.
FileTurn FailedTurn(std::size_t index) {
    FileTurn turn;
    turn.index = index;
    turn.stage = Stage::Failed;
    return turn;
}

}  // namespace

Pipeline::Pipeline(const std::vector<std::string>& names, FileJob& job, RunEvents& events,
                   CommitObserver* observer)
    : names_(names), job_(job), events_(events), observer_(observer) {}

Pipeline::~Pipeline() {
    StopReadingAhead();
}

RunSummary Pipeline::Run(const StopRequest* stop, bool keepGoing) {
    RunSummary summary;
    summary.files = names_.size();
    keepGoing_ = keepGoing;
    StartReadingAhead(0);
    try {
        while (next_ < names_.size() && !Stopping(stop, summary)) {
            TakeBatch();
            MakeDurable();
            while (!batch_.empty() && !Stopping(stop, summary)) {
                Outcome outcome = TakeTurn(batch_.front(), keepGoing);
                if (outcome.stage == Stage::Failed && outcome.endsRun) {
                    EndAtFile(outcome.endsRun, names_[next_]);
                }
                FileTurn turn = TakeFront();
                // Reading ahead goes on while the line is logged; a thread that cannot start
                // ends the run once the file is logged.
                const std::exception_ptr notStarted = ResumeReadingAhead();
                if (!outcome.endsRun) {
                    outcome.endsRun = notStarted;
                }
                if (outcome.stage == Stage::Skipped) {
                    events_.FileSkipped(turn.name, SkipReason::Binary);
                    ++summary.skipped;
                } else if (outcome.stage == Stage::Placed) {
                    if (turn.charset) {
                        events_.FileCharset(turn.name, *turn.charset);
                    }
                    events_.FileDone(turn.name, turn.count);
                    if (turn.diff) {
                        events_.Diff(turn.name, *turn.diff);
                    }
                    ++summary.done;
                    turn.stage = Stage::Logged;
                } else {
                    events_.FileFailed(names_[next_], outcome.failure);
                    ++summary.failed;
                }
                ++next_;
                if (outcome.endsRun) {
                    std::rethrow_exception(outcome.endsRun);
                }
            }
            if (!FlushFolders()) {
                throw Failure("Stream write error");
            }
        }
    } catch (...) {
        // What is in place and logged so far gets to disk all the same.
        (void)FlushFolders();
        throw;
    }
    return summary;
}

Outcome Pipeline::TakeTurn(FileTurn& turn, bool keepGoing) {
    try {
        if (job_.NeedsAgain(turn)) {
            Redo(turn);
        }
        job_.Admit(turn);
        // Another program may change the file right before the rename: then it is done again.
        while (turn.staged && turn.stage != Stage::Placed) {
            RemoveLater(job_.Commit(turn, touchedFolders_));
            if (turn.stage != Stage::Placed) {
                Redo(turn);
                job_.Admit(turn);
            }
        }
        job_.Remember(turn);
        if (turn.stage == Stage::Skipped) {
            return {Stage::Skipped, {}, nullptr};
        }
        turn.stage = Stage::Placed;  // also a file without a new version: its turn came
        return {Stage::Placed, {}, nullptr};
    } catch (...) {
        return Ended(turn, keepGoing);
    }
}

FileTurn Pipeline::TakeFront() {
    FileTurn turn;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        turn = std::move(batch_.front());
        batch_.pop_front();
        targets_.Remove(turn);
    }
    changed_.notify_all();
    return turn;
}

void Pipeline::Redo(FileTurn& turn) {
    // Every file before this one is in place now: do it again, as a serial run would. Files
    // taken or read ahead after it go and are done again after it, unless it failed where it
    // was read ahead and writes nothing now either: then nothing they read changes.
    StopReadingAhead();
    const bool failedAhead = turn.stage == Stage::Failed;
    if (!failedAhead) {
        DropAfterFront();
    }
    const std::size_t index = turn.index;
    FileTurn again = job_.ReadAgain(index, names_[index]);
    if (failedAhead && again.staged) {
        DropAfterFront();
    }
    if (again.staged) {
        job_.Keep(again);
        if (again.staged->Flush()) {
            again.stage = Stage::Durable;
        }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    targets_.Remove(turn);
    turn = std::move(again);
    targets_.Add(turn);
}

void Pipeline::DropAfterFront() {
    std::deque<FileTurn> dropped;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        dropped.swap(ahead_);
        readerGaveUp_ = false;
        while (batch_.size() > 1) {
            dropped.push_back(std::move(batch_.back()));
            batch_.pop_back();
        }
        for (const FileTurn& gone : dropped) {
            targets_.Remove(gone);
        }
    }
}

void Pipeline::RemoveLater(std::vector<std::string> names) {
    // Removing a previous version frees its blocks, which may take a while: not here. Without a
    // thread or the memory to hand it over, a name goes here.
    for (std::string& name : names) {
        try {
            removals_.push_back(flushers_.Run([name] { return ::unlink(name.c_str()) == 0; }));
        } catch (...) {
            ::unlink(name.c_str());
        }
    }
}

void Pipeline::TakeBatch() {
    const auto deadline = std::chrono::steady_clock::now() + kBatchTime;
    std::size_t staged = 0;
    std::uint64_t bytes = 0;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            if (ahead_.empty()) {
                if (batch_.empty()) {
                    changed_.wait(lock, [this] { return !ahead_.empty() || readerGaveUp_; });
                    if (ahead_.empty()) {
                        // The reader ran out of memory: this thread does the file again.
                        batch_.push_back(FailedTurn(next_));
                        break;
                    }
                } else {
                    // The reader may wait for the room just made. Nothing more to wait for
                    // when the reader waits for this batch or ended.
                    changed_.notify_all();
                    changed_.wait_until(lock, deadline, [this] {
                        return !ahead_.empty() || readerWaits_ || !readerRunning_ || readerGaveUp_;
                    });
                    if (ahead_.empty()) {
                        break;
                    }
                }
            }
            const bool failed = ahead_.front().stage == Stage::Failed;
            if (const auto& file = ahead_.front().staged) {
                ++staged;
                bytes += file->Size();
            }
            batch_.push_back(std::move(ahead_.front()));
            ahead_.pop_front();
            // Nothing is read ahead of a failed file.
            if (failed || staged >= kBatchFiles || bytes >= kBatchBytes ||
                std::chrono::steady_clock::now() >= deadline) {
                break;
            }
        }
    }
    changed_.notify_all();  // there is room ahead again
}

void Pipeline::MakeDurable() {
    std::vector<FileTurn*> files;
    for (FileTurn& turn : batch_) {
        if (turn.stage == Stage::Staged) {
            files.push_back(&turn);
        }
    }
    if (files.empty()) {
        return;
    }
    // The writing of each new version began when it was staged; now they are flushed all at
    // once, so that they share the file system's journal commits. One syncfs per file system
    // costs about the same, but it also waits for every other program's unwritten data there
    // (a whole build tree, a checkout), and reports no error before Linux 5.8.
    std::vector<std::future<bool>> flushes;
    flushes.reserve(files.size());
    for (const FileTurn* turn : files) {
        flushes.push_back(RunOrDo([staged = turn->staged.get()] { return staged->Flush(); }));
    }
    // The journal keeps the previous versions of the batch on a thread of its own, beside those
    // flushes, and is flushed with them: durable before any file of the batch is renamed
    // (CheckDurable tells a failure in each file's turn).
    if (job_.Journaled()) {
        flushes.push_back(RunOrDo([this, &files] {
            job_.KeepAll(files);
            return true;
        }));
    }
    for (std::size_t k = 0; k < flushes.size(); ++k) {
        const bool flushed = flushes[k].get();
        if (k < files.size() && flushed) {
            files[k]->stage = Stage::Durable;
        }
    }
}

std::future<bool> Pipeline::RunOrDo(const std::function<bool()>& task) {
    try {
        return flushers_.Run(task);
    } catch (...) {
        // No thread or no memory to hand it over: done here, slower but the same.
        std::promise<bool> done;
        done.set_value(task());
        return done.get_future();
    }
}

bool Pipeline::FlushFolders() {
    for (std::future<bool>& removal : removals_) {
        (void)removal.get();  // a hidden name left over is harmless
    }
    removals_.clear();
    bool ok = true;
    std::vector<std::future<bool>> flushes;
    for (const std::string& folder : touchedFolders_) {
        if (Allowed(observer_, CommitStep::FolderFlush)) {
            flushes.push_back(RunOrDo([folder] { return FlushFolder(folder); }));
        } else {
            ok = false;
        }
    }
    touchedFolders_.clear();
    if (job_.Journaled()) {
        flushes.push_back(RunOrDo([this] { return job_.SyncPlaced(); }));
    }
    for (std::future<bool>& flushed : flushes) {
        ok = flushed.get() && ok;
    }
    return ok;
}

void Pipeline::StartReadingAhead(std::size_t from) {
    if (from >= names_.size()) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = false;
        readerGaveUp_ = false;
        readerRunning_ = true;
    }
    reader_.Post([this, from] { ReadAhead(from); });
    reading_ = true;
}

std::exception_ptr Pipeline::ResumeReadingAhead() {
    if (reading_) {
        return nullptr;
    }
    std::size_t from = next_ + 1;
    {
        // Where a redo kept what was read after its file, reading goes on after that.
        std::lock_guard<std::mutex> lock(mutex_);
        if (!ahead_.empty()) {
            from = ahead_.back().index + 1;
        } else if (!batch_.empty()) {
            from = batch_.back().index + 1;
        }
    }
    try {
        StartReadingAhead(from);
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

void Pipeline::StopReadingAhead() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    reader_.Wait();
    reading_ = false;
}

void Pipeline::ReadAhead(std::size_t from) {
    try {
        ReadAheadFrom(from);
    } catch (...) {
        // Out of memory for handing a file over: the caller's thread does the next file again.
        {
            std::lock_guard<std::mutex> lock(mutex_);
            readerGaveUp_ = true;
            readerRunning_ = false;
        }
        changed_.notify_all();
    }
}

void Pipeline::ReadAheadFrom(std::size_t from) {
    for (std::size_t i = from; i < names_.size(); ++i) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [this] { return stop_ || ahead_.size() < kMaxAhead; });
            if (stop_) {
                break;
            }
        }
        FileTurn turn;
        try {
            WaitUntilSafeToRead(names_[i]);
            turn = job_.Read(i, names_[i]);
        } catch (...) {
            // Not reported from here: the caller's thread does this file again in its turn.
            turn = FailedTurn(i);
        }
        const bool failed = turn.stage == Stage::Failed;
        // The caller's thread is woken only when it has work worth the switch: a file to put
        // in place, a failure, the last file, or a batch of files just to log.
        const bool wake = failed || turn.staged || i + 1 == names_.size();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ahead_.push_back(std::move(turn));
            targets_.Add(ahead_.back());
            if (!wake && ahead_.size() < kLogBatch) {
                continue;
            }
        }
        changed_.notify_all();
        if (failed && !keepGoing_) {
            break;  // nothing is read ahead of a failure that ends the run
        }
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        readerRunning_ = false;
    }
    changed_.notify_all();
}

bool Pipeline::WillChange(FileId file) const {
    return targets_.WillChange(file);
}

bool Pipeline::AnyWrites() const {
    return targets_.AnyWrites();
}

void Pipeline::WaitUntilSafeToRead(const std::string& name) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!AnyWrites()) {
        return;
    }
    // Only files that come before this one wait, and they only go: what name leads to now
    // changes only by one of them.
    lock.unlock();
    struct stat st {};
    const bool exists = ::stat(name.c_str(), &st) == 0;
    const FileId file = StampOf(st).id;
    lock.lock();
    const auto safe = [&] { return stop_ || (exists ? !WillChange(file) : !AnyWrites()); };
    if (safe()) {
        return;
    }
    // What it waits for may sit in a batch not yet taken, or in the batch being gathered.
    readerWaits_ = true;
    lock.unlock();
    changed_.notify_all();
    lock.lock();
    changed_.wait(lock, safe);
    readerWaits_ = false;
}

}  // namespace br
