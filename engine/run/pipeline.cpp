#include "engine/run/pipeline.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "engine/base/path_names.h"

namespace br {
namespace {

std::string LogLine(const std::string& name, std::size_t count) {
    return name + " - " + std::to_string(count) + " replacement(s)";
}

}  // namespace

Pipeline::Pipeline(const std::vector<std::string>& names, FileWork& work, LogSink& log,
                   RunJournal* journal, CommitObserver* observer)
    : names_(names), work_(work), log_(log), journal_(journal), observer_(observer) {}

Pipeline::~Pipeline() {
    StopReadingAhead();
}

RunSummary Pipeline::Run(const StopRequest* stop, bool keepGoing) {
    RunSummary summary;
    summary.files = names_.size();
    StartReadingAhead(0);
    std::size_t i = 0;
    try {
        while (i < names_.size() && !summary.stopped) {
            if (stop != nullptr && stop->Requested()) {
                summary.stopped = true;
                break;
            }
            TakeBatch();
            MakeDurable();
            while (!batch_.empty()) {
                if (stop != nullptr && stop->Requested()) {
                    summary.stopped = true;
                    break;
                }
                Done& done = batch_.front();
                std::string failure;
                std::string line;
                // Once the file is in place it is logged, whatever fails after: the failure
                // ends the run after its line.
                bool placed = false;
                std::exception_ptr afterPlacing;
                try {
                    DoInTurn(i, done, line, placed);
                } catch (const JournalFailure&) {
                    if (!placed) {
                        throw;  // nothing after it could be undone
                    }
                    afterPlacing = std::current_exception();
                } catch (const Failure& f) {
                    if (placed) {
                        afterPlacing = std::current_exception();
                    } else if (!keepGoing) {
                        throw;
                    } else {
                        failure = f.what();
                    }
                } catch (...) {
                    // Out of memory or threads: the run ends here, also when it keeps going.
                    if (!placed) {
                        throw;
                    }
                    afterPlacing = std::current_exception();
                }
                Done finished;
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    finished = std::move(batch_.front());
                    batch_.pop_front();
                }
                changed_.notify_all();
                // Reading ahead goes on while the line is logged; a thread that cannot start
                // ends the run once the file is logged.
                std::exception_ptr notStarted;
                if (!reader_.joinable()) {
                    try {
                        StartReadingAhead(i + 1);
                    } catch (...) {
                        notStarted = std::current_exception();
                    }
                }
                const FinishedFile& file = finished.file;
                if (failure.empty() && file.binary) {
                    log_.SkippedBinary(file.name);
                    ++summary.skipped;
                } else if (failure.empty()) {
                    log_.Append(line);
                    if (file.diff) {
                        log_.Diff(file.name, *file.diff);
                    }
                    ++summary.done;
                } else {
                    log_.Failed(names_[i], failure);
                    ++summary.failed;
                }
                ++i;
                if (afterPlacing || notStarted) {
                    std::rethrow_exception(afterPlacing ? afterPlacing : notStarted);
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

void Pipeline::DoInTurn(std::size_t index, Done& done, std::string& line, bool& placed) {
    const bool changed =
        !done.error && done.file.staged && !StillAsRead(names_[index], done.file.read);
    if (done.error || changed || work_.NeedsAgain(done.file)) {
        Redo(index, done);
    }
    work_.Admit(done.file);
    line = LogLine(done.file.name, done.file.count);
    PutInPlace(index, done, line, placed);
    work_.Done(done.file);
}

void Pipeline::Redo(std::size_t index, Done& done) {
    // Every file before this one is in place now: do it again, as a serial run would. Files
    // taken or read ahead after it go and are done again after it.
    StopReadingAhead();
    std::deque<Done> dropped;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        dropped.swap(ahead_);
        readerGaveUp_ = false;
        while (batch_.size() > 1) {
            dropped.push_back(std::move(batch_.back()));
            batch_.pop_back();
        }
    }
    dropped.clear();
    Done again{work_.StepAgain(index, names_[index]), nullptr, false};
    if (again.file.staged) {
        if (journal_ != nullptr) {
            Keep(again.file);
        }
        again.durable = again.file.staged->Flush();
    }
    done = std::move(again);
}

void Pipeline::PutInPlace(std::size_t index, Done& done, std::string& line, bool& placed) {
    while (done.file.staged) {
        if (!done.durable) {
            throw Failure("Stream write error");
        }
        const bool journaled = journal_ != nullptr;
        if (journaled) {
            journal_->CheckDurable(done.file.journalEntry);
        }
        StagedFile::Placed result =
            done.file.staged->Commit(done.file.backup, done.file.read, observer_);
        placed = !result.changedMeanwhile;
        // From here on the file is logged whatever fails.
        for (const std::string* name : {&done.file.targetName, &done.file.backup}) {
            if (name->empty()) {
                continue;
            }
            try {
                touchedFolders_.insert(FolderOf(*name));
            } catch (...) {
                (void)FlushFolder(FolderOf(*name));  // now, then, instead of with the batch
            }
        }
        if (journaled && placed) {
            journal_->Placed(done.file.journalEntry, done.file.targetName);
        }
        // Removing a previous version frees its blocks, which may take a while: not here.
        // Without a thread or the memory to hand it over, a name goes here.
        for (std::string& name : result.leftovers) {
            try {
                removals_.push_back(flusher_.Run([name] { return ::unlink(name.c_str()) == 0; }));
            } catch (...) {
                ::unlink(name.c_str());
            }
        }
        if (placed) {
            return;
        }
        Redo(index, done);
        work_.Admit(done.file);
        line = LogLine(done.file.name, done.file.count);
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
                        Done failed;
                        failed.error = std::make_exception_ptr(std::bad_alloc());
                        batch_.push_back(std::move(failed));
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
            const bool failed = ahead_.front().error != nullptr;
            if (const auto& file = ahead_.front().file.staged) {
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

std::size_t Pipeline::Keep(FinishedFile& file) {
    if (file.journalEntry != 0) {
        return file.journalEntry;
    }
    file.journalEntry =
        journal_->Keep(file.name, file.targetName, file.backup, file.replaced, file.written);
    // The link that keeps it changed the file's status time, not what it holds: the file is
    // still as read.
    struct stat now {};
    if (::stat(file.targetName.c_str(), &now) == 0 && SameVersion(StampOf(now), file.read)) {
        file.read = StampOf(now);
    }
    return file.journalEntry;
}

void Pipeline::MakeDurable() {
    std::vector<Done*> files;
    for (Done& d : batch_) {
        if (d.file.staged && !d.durable) {
            files.push_back(&d);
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
    for (const Done* d : files) {
        flushes.push_back(RunOrDo([staged = d->file.staged.get()] { return staged->Flush(); }));
    }
    // The journal keeps the previous versions of the batch on a thread of its own, beside those
    // flushes, and is flushed with them: durable before any file of the batch is renamed
    // (CheckDurable tells a failure in each file's turn).
    if (journal_ != nullptr) {
        flushes.push_back(RunOrDo([this, &files] {
            std::size_t last = 0;
            try {
                for (Done* d : files) {
                    last = std::max(last, Keep(d->file));
                }
            } catch (const JournalFailure& failure) {
                journal_->Fail(failure.what());
            }
            (void)journal_->Sync(last);
            return true;
        }));
    }
    for (std::size_t k = 0; k < flushes.size(); ++k) {
        const bool flushed = flushes[k].get();
        if (k < files.size()) {
            files[k]->durable = flushed;
        }
    }
}

std::future<bool> Pipeline::RunOrDo(const std::function<bool()>& task) {
    try {
        return flusher_.Run(task);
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
    reader_ = std::thread([this, from] { ReadAhead(from); });
}

void Pipeline::StopReadingAhead() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    if (reader_.joinable()) {
        reader_.join();
    }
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
        Done done;
        try {
            WaitUntilSafeToRead(names_[i]);
            done.file = work_.Step(i, names_[i]);
        } catch (...) {
            // Not reported from here: the caller's thread does this file again in its turn.
            done.error = std::current_exception();
        }
        const bool failed = done.error != nullptr;
        // The caller's thread is woken only when it has work worth the switch: a file to put
        // in place, a failure, the last file, or a batch of files just to log.
        const bool wake = failed || done.file.staged || i + 1 == names_.size();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ahead_.push_back(std::move(done));
            if (!wake && ahead_.size() < kLogBatch) {
                continue;
            }
        }
        changed_.notify_all();
        if (failed) {
            break;  // nothing is read ahead of a failure
        }
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        readerRunning_ = false;
    }
    changed_.notify_all();
}

bool Pipeline::WillChange(FileId file) const {
    const auto changes = [&](const Done& d) {
        return d.file.staged &&
               (d.file.target == file || (d.file.hasOldBackup && d.file.oldBackup == file));
    };
    for (const std::deque<Done>* files : {&batch_, &ahead_}) {
        for (const Done& d : *files) {
            if (changes(d)) {
                return true;
            }
        }
    }
    return false;
}

bool Pipeline::AnyWrites() const {
    for (const std::deque<Done>* files : {&batch_, &ahead_}) {
        for (const Done& d : *files) {
            if (d.file.staged) {
                return true;
            }
        }
    }
    return false;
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
