#include "engine/pipeline.h"

#include <sys/stat.h>
#include <unistd.h>

namespace br {
namespace {

std::string LogLine(const std::string& name, std::size_t count) {
    return name + " - " + std::to_string(count) + " replacement(s)";
}

}  // namespace

Pipeline::Pipeline(const std::vector<std::string>& names, FileWork& work, LogSink& log,
                   RunJournal* journal)
    : names_(names), work_(work), log_(log), journal_(journal) {}

Pipeline::~Pipeline() {
    StopReadingAhead();
}

RunSummary Pipeline::Run(const StopRequest* stop, bool keepGoing) {
    RunSummary summary;
    summary.files = names_.size();
    StartReadingAhead(0);
    for (std::size_t i = 0; i < names_.size(); ++i) {
        if (stop != nullptr && stop->Requested()) {
            summary.stopped = true;
            break;
        }
        Done done;
        const Current current(*this);
        Take(done);
        // A flush under way uses the staged file, which goes with done on any failure below.
        if (done.flushed.valid()) {
            done.flushed.wait();
        }
        std::string failure;
        std::string line;
        // Once the file is in place it is logged, whatever fails after: the failure ends the
        // run after its line.
        bool placed = false;
        std::exception_ptr afterPlacing;
        try {
            const bool changed =
                !done.error && done.file.staged && !StillAsRead(names_[i], done.file.read);
            if (done.error || changed || work_.NeedsAgain(done.file)) {
                Redo(i, done);
            }
            work_.Admit(done.file);
            line = LogLine(done.file.name, done.file.count);
            PutInPlace(done);
            placed = true;
            work_.Done(done.file);
        } catch (const JournalFailure&) {
            throw;  // nothing after it could be undone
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
        // Reading ahead goes on while the line is logged; a thread that cannot start ends the
        // run once the file is logged.
        std::exception_ptr notStarted;
        if (!reader_.joinable()) {
            try {
                StartReadingAhead(i + 1);
            } catch (...) {
                notStarted = std::current_exception();
            }
        }
        if (failure.empty() && done.file.binary) {
            log_.SkippedBinary(done.file.name);
            ++summary.skipped;
        } else if (failure.empty()) {
            log_.Append(line);
            if (done.file.diff) {
                log_.Diff(done.file.name, *done.file.diff);
            }
            ++summary.done;
        } else {
            log_.Failed(names_[i], failure);
            ++summary.failed;
        }
        if (afterPlacing || notStarted) {
            std::rethrow_exception(afterPlacing ? afterPlacing : notStarted);
        }
    }
    return summary;
}

void Pipeline::Redo(std::size_t index, Done& done) {
    // Every file before this one is in place now: do it again, as a serial run would. Files
    // read ahead of it go and are done again after it.
    StopReadingAhead();
    std::deque<Done> dropped;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        dropped.swap(ahead_);
        readerGaveUp_ = false;
    }
    // A flush under way still uses its staged file. The file's own flush is over (Run waited
    // for it).
    for (Done& d : dropped) {
        if (d.flushed.valid()) {
            d.flushed.wait();
        }
    }
    dropped.clear();
    done = Done{};
    done = Done{work_.StepAgain(index, names_[index]), {}, nullptr};
    Flush(done);
}

Pipeline::Current::~Current() {
    {
        std::lock_guard<std::mutex> lock(pipeline_.mutex_);
        pipeline_.current_ = nullptr;
    }
    pipeline_.changed_.notify_all();
}

void Pipeline::StartReadingAhead(std::size_t from) {
    if (from >= names_.size()) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = false;
        readerGaveUp_ = false;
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
            Flush(done);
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
}

bool Pipeline::WillChange(FileId file) const {
    const auto changes = [&](const Done& d) {
        return d.file.staged &&
               (d.file.target == file || (d.file.hasOldBackup && d.file.oldBackup == file));
    };
    if (current_ != nullptr && changes(*current_)) {
        return true;
    }
    for (const Done& d : ahead_) {
        if (changes(d)) {
            return true;
        }
    }
    return false;
}

bool Pipeline::AnyWrites() const {
    if (current_ != nullptr && current_->file.staged) {
        return true;
    }
    for (const Done& d : ahead_) {
        if (d.file.staged) {
            return true;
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
    const FileId file{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    lock.lock();
    changed_.notify_all();  // what it waits for may sit in a batch not yet handed over
    // A name that leads nowhere may be made by any of them (a backup, for instance).
    changed_.wait(lock, [&] { return stop_ || (exists ? !WillChange(file) : !AnyWrites()); });
}

void Pipeline::Take(Done& into) {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return !ahead_.empty() || readerGaveUp_; });
        if (ahead_.empty()) {
            into = Done{};
            into.error = std::make_exception_ptr(std::bad_alloc());
        } else {
            into = std::move(ahead_.front());
            ahead_.pop_front();
        }
        current_ = &into;  // in the same step, so that WillChange never misses it
    }
    changed_.notify_all();
}

void Pipeline::Flush(Done& done) {
    if (done.file.staged) {
        done.flushed = flusher_.Run([staged = done.file.staged.get()] { return staged->Flush(); });
    }
}

void Pipeline::PutInPlace(Done& done) {
    if (done.file.staged) {
        const bool flushed = done.flushed.get();
        if (journal_ != nullptr && done.file.journalEntry != 0) {
            journal_->CheckDurable(done.file.journalEntry);
        }
        std::string previous = done.file.staged->Commit(flushed, done.file.backup);
        if (journal_ != nullptr && done.file.journalEntry != 0) {
            journal_->Placed(done.file.journalEntry, done.file.targetName);
        }
        if (!previous.empty()) {
            // The file is in place: nothing may fail now. Without a thread or the memory to
            // hand it over, the link goes here.
            try {
                flusher_.Run([previous] { return ::unlink(previous.c_str()) == 0; });
            } catch (...) {
                ::unlink(previous.c_str());
            }
        }
    }
}

}  // namespace br
