#include "engine/run/pipeline.h"

#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <thread>

#include "engine/base/descriptor_table.h"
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

// Whether a file failed for want of room on its disk (space, inodes) for its new version.
bool ForWantOfRoom(const Failure& failure) {
    const std::string_view message = failure.what();
    return message.starts_with("Cannot create file ") || message == "Stream write error";
}

// Whether look(j) holds for a j in [from, to) whose flag in the ring (j at j % its size) is set,
// tried in order. Most files between the two are of no concern, and the flags of a hundred of
// them are two cache lines, where their turns are a hundred.
template <typename Look>
bool AnyFlagged(const std::vector<std::uint8_t>& ring, std::size_t from, std::size_t to,
                const Look& look) {
    for (std::size_t j = from; j < to;) {
        const std::size_t slot = j % ring.size();
        const std::size_t run = std::min(to - j, ring.size() - slot);
        const auto* const start = ring.data() + slot;
        const auto* const hit = static_cast<const std::uint8_t*>(std::memchr(start, 1, run));
        if (hit == nullptr) {
            j += run;
            continue;
        }
        j += static_cast<std::size_t>(hit - start);
        if (look(j)) {
            return true;
        }
        ++j;
    }
    return false;
}

}  // namespace

Pipeline::Pipeline(const std::vector<std::string>& names, FileJob& job, RunEvents& events,
                   CommitObserver* observer)
    : names_(names),
      job_(job),
      events_(events),
      observer_(observer),
      ahead_(std::min(kMaxFilesAhead, std::max<std::size_t>(names.size(), 1))),
      changes_(ahead_.size()),
      mayChange_(ahead_.size(), 0),
      changesAny_(ahead_.size(), 0),
      claimEnd_(names.size()),
      readers_(std::min(Stagers(), std::max<std::size_t>(names.size(), 1))) {
    unflushed_.reserve(kFlushers);
    ReserveDescriptors(kDescriptors);
    for (std::size_t k = std::min(Stagers(), std::max<std::size_t>(names.size(), 1)); k > 0; --k) {
        stagings_.push_back(
            std::unique_ptr<FileJob::Staging>(new FileJob::Staging(job.NewStaging())));
    }
}

Pipeline::~Pipeline() {
    StopReadingAhead();
    WaitForKeptAhead();
}

std::size_t Pipeline::Stagers() {
    std::size_t cores = 0;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        cores = static_cast<std::size_t>(CPU_COUNT(&set));
    }
    if (cores == 0) {
        cores = std::thread::hardware_concurrency();
    }
    return std::clamp<std::size_t>(cores, 1, kMostStagers);
}

RunSummary Pipeline::Run(const StopRequest* stop, bool keepGoing) {
    RunSummary summary;
    summary.files = names_.size();
    keepGoing_ = keepGoing;
    StartReadingAhead(0);
    if (job_.Journaled()) {
        // Its first flush would wait for this too, after the first batch's.
        (void)RunOrDo(flushers_, [this] { return job_.SyncJournalFolder(); });
    }
    try {
        while (next_ < names_.size() && !Stopping(stop, summary)) {
            TakeBatch();
            MakeDurable();
            KeepAhead();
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
                ReportTurn(events_, names_[next_], turn, outcome, summary);
                ++next_;
                if (outcome.endsRun) {
                    std::rethrow_exception(outcome.endsRun);
                }
            }
            if (!FlushFolders()) {
                throw Failure("Stream write error");
            }
            events_.FilesReported();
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
    if (!batch_.front().staged) {
        // Only this thread uses the batch, and a turn without a new version is in no count of
        // the staging threads (targets_): most files of a run are handed on without the lock.
        turn = std::move(batch_.front());
        batch_.pop_front();
        return turn;
    }
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        turn = std::move(batch_.front());
        batch_.pop_front();
        targets_.Remove(turn);
        wake = readersWait_ > 0;
    }
    if (wake) {
        changed_.notify_all();
    }
    return turn;
}

void Pipeline::Redo(FileTurn& turn) {
    // Every file before this one is in place now: do it again, as a serial run would. Files
    // taken or read ahead after it go and are done again after it, unless it failed where it
    // was read ahead and writes nothing now either: then nothing they read changes, and reading
    // ahead goes on meanwhile (where it stopped, it starts again after this file).
    if (turn.stage == Stage::Failed && job_.RefusedAsAhead(turn, names_[turn.index])) {
        // A file refused for its bytes, still as read, needs no second read, and drops nothing
        // that the journal keeps ahead meanwhile.
        std::rethrow_exception(turn.refusedAhead);
    }
    WaitForKeptAhead();
    const bool failedAhead = turn.stage == Stage::Failed;
    bool stalled = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stalled = readerGaveUp_ || readersRunning_ == 0;
    }
    if (!failedAhead || stalled) {
        StopReadingAhead();
    }
    if (!failedAhead) {
        DropAfterFront();
    }
    const std::size_t index = turn.index;
    FileTurn again;
    try {
        again = job_.ReadAgain(index, names_[index]);
    } catch (const Failure& failure) {
        // The files staged after it hold temporary files, and with them disk space and inodes,
        // that a serial run would not have taken yet: without them it is tried once more.
        if (!failedAhead || !ForWantOfRoom(failure)) {
            throw;
        }
        StopReadingAhead();
        if (!StagedAfterFront()) {
            throw;
        }
        DropAfterFront();
        again = job_.ReadAgain(index, names_[index]);
    }
    if (failedAhead && again.staged) {
        StopReadingAhead();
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

bool Pipeline::StagedAfterFront() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::size_t k = 1; k < batch_.size(); ++k) {
        if (batch_[k].staged) {
            return true;
        }
    }
    for (std::size_t i = taken_; i < claimed_; ++i) {
        if (ahead_[Slot(i)].turn.staged) {
            return true;
        }
    }
    return false;
}

void Pipeline::DropAfterFront() {
    std::lock_guard<std::mutex> lock(mutex_);
    unflushed_.clear();  // all after the front, which TakeBatch started
    DropUnhanded();
    for (std::size_t i = taken_; i < handed_; ++i) {
        FileTurn& gone = ahead_[Slot(i)].turn;
        targets_.Remove(gone);
        stagedAhead_ -= gone.staged ? 1 : 0;
        gone = FileTurn();
    }
    readerGaveUp_ = false;
    while (batch_.size() > 1) {
        targets_.Remove(batch_.back());
        batch_.pop_back();
    }
    taken_ = handed_ = claimed_ = batch_.front().index + 1;
    stagedAhead_ = 0;
}

void Pipeline::DropUnhanded() {
    for (std::size_t i = handed_; i < claimed_; ++i) {
        Ahead& gone = ahead_[Slot(i)];
        stagedAhead_ -= gone.done && gone.turn.staged ? 1 : 0;
        gone.turn = FileTurn();
        gone.done = false;
    }
    claimed_ = handed_;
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
    WaitForKeptAhead();
    const auto deadline = std::chrono::steady_clock::now() + kBatchTime;
    std::size_t staged = 0;
    std::uint64_t bytes = 0;
    bool room = false;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            if (taken_ == handed_) {
                if (batch_.empty()) {
                    callerWaits_ = callerIdle_ = true;
                    arrived_.wait(lock, [this] {
                        return taken_ < handed_ || readerGaveUp_ || readersRunning_ == 0;
                    });
                    callerWaits_ = callerIdle_ = false;
                    if (taken_ == handed_) {
                        // The readers ran out of memory, or none runs: this thread does the
                        // file again.
                        batch_.push_back(FailedTurn(next_));
                        break;
                    }
                } else if (!job_.Writes()) {
                    // A dry run has no flushes to gather: its files are logged as they come.
                    break;
                } else {
                    if (staged > 0 && batch_.size() >= kEarlyBatch) {
                        break;
                    }
                    // The readers may wait for the room just made. Nothing more to wait for
                    // when a reader waits for this batch or none runs.
                    if (room && roomWaits_ > 0) {
                        changed_.notify_all();
                    }
                    room = false;
                    callerWaits_ = true;
                    arrived_.wait_until(lock, deadline, [this] {
                        return taken_ < handed_ || readersWait_ > 0 || readersRunning_ == 0 ||
                               readerGaveUp_;
                    });
                    callerWaits_ = false;
                    if (taken_ == handed_) {
                        break;
                    }
                }
            }
            FileTurn& next = ahead_[Slot(taken_)].turn;
            const bool failed = EndsBatch(next);
            if (next.staged) {
                ++staged;
                bytes += next.staged->Size();
                --stagedAhead_;
            }
            batch_.push_back(std::move(next));
            ++taken_;
            room = true;
            if (failed || staged >= kBatchFiles || bytes >= kBatchBytes ||
                std::chrono::steady_clock::now() >= deadline) {
                break;
            }
        }
        room = room && roomWaits_ > 0;
        StartFlushes();  // every file of the batch is flushing now
    }
    if (room) {
        changed_.notify_all();  // there is room ahead again
    }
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
    // Each new version's flush began when it was staged; the ones that could not begin then
    // are flushed now, all at once, so that they share the file system's journal commits. One
    // syncfs per file system costs about the same, but it also waits for every other program's
    // unwritten data there (a whole build tree, a checkout), and reports no error before Linux
    // 5.8.
    std::vector<std::future<bool>> flushes(files.size());
    for (std::size_t k = 0; k < files.size(); ++k) {
        if (!files[k]->staged->FlushStarted()) {
            flushes[k] =
                RunOrDo(flushers_, [staged = files[k]->staged.get()] { return staged->Flush(); });
        }
    }
    // The journal keeps the previous versions of the batch on a thread of its own, beside those
    // flushes, and is flushed with them: durable before any file of the batch is renamed
    // (CheckDurable tells a failure in each file's turn).
    std::future<bool> kept;
    if (job_.Journaled()) {
        kept = RunOrDo(flushers_, [this, &files] {
            job_.KeepAll(files);
            return true;
        });
    }
    for (std::size_t k = 0; k < files.size(); ++k) {
        const bool flushed = flushes[k].valid() ? flushes[k].get() : files[k]->staged->Flush();
        if (flushed) {
            files[k]->stage = Stage::Durable;
        }
    }
    if (kept.valid()) {
        kept.get();
    }
}

bool Pipeline::EndsBatch(const FileTurn& turn) const {
    // A file that failed where it was read ahead is done again in its turn, which may drop what
    // was read after it: nothing is taken or kept past it. But for a run that keeps going past a
    // file refused for its text: in its turn, as read, it is refused again and drops nothing;
    // changed, it is done again as any file changed meanwhile in a batch.
    return turn.stage == Stage::Failed && !(keepGoing_ && turn.refusedAhead);
}

void Pipeline::KeepAhead() {
    if (!job_.Journaled() || batch_.empty() || EndsBatch(batch_.back())) {
        return;
    }
    try {
        std::vector<FileTurn*> turns;
        {
            // Handed over, so that no staging thread touches them, and taken only after
            // WaitForKeptAhead.
            std::lock_guard<std::mutex> lock(mutex_);
            for (std::size_t i = taken_; i < handed_; ++i) {
                FileTurn& turn = ahead_[Slot(i)].turn;
                if (EndsBatch(turn)) {
                    break;
                }
                if (turn.staged && !turn.journalEntry) {
                    turns.push_back(&turn);
                }
            }
        }
        if (!turns.empty()) {
            keptAhead_ = RunOrDo(flushers_, [this, turns = std::move(turns)] {
                job_.KeepAll(turns);
                return true;
            });
        }
    } catch (...) {
        // Out of memory: they are kept with their batch.
    }
}

void Pipeline::WaitForKeptAhead() {
    if (keptAhead_.valid()) {
        try {
            (void)keptAhead_.get();
        } catch (...) {
            // Those not kept are kept with their batch.
        }
    }
}

std::future<bool> Pipeline::RunOrDo(Workers& workers, const std::function<bool()>& task) {
    try {
        return workers.Run(task);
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
            flushes.push_back(RunOrDo(flushers_, [folder] { return FlushFolder(folder); }));
        } else {
            ok = false;
        }
    }
    touchedFolders_.clear();
    if (job_.Journaled()) {
        flushes.push_back(RunOrDo(flushers_, [this] { return job_.SyncPlaced(); }));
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
        DropUnhanded();
        if (taken_ == handed_) {
            taken_ = from;
        }
        handed_ = claimed_ = from;
        claimEnd_ = names_.size();
        stop_ = false;
        readerGaveUp_ = false;
    }
    // Start what can start: one staging thread does it all, only slower. None at all ends the
    // run.
    bool started = false;
    for (const std::unique_ptr<FileJob::Staging>& staging : stagings_) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++readersRunning_;
        }
        try {
            readers_.Post([this, staging = staging.get()] { ReadAhead(*staging); });
            started = true;
        } catch (...) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                --readersRunning_;
            }
            if (!started) {
                throw;
            }
            break;
        }
    }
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
        from = std::max(from, handed_);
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
    readers_.Wait();
    reading_ = false;
}

void Pipeline::ReadAhead(FileJob::Staging& staging) {
    // A dry run's staging thread opens and closes only what it uses itself: with a table of
    // descriptors of its own its opens and closes do not wait for the other threads' lock on
    // the shared one. What it leaves open is closed here, by the table that holds it.
    const bool ownTable = !job_.Writes() && ::unshare(CLONE_FILES) == 0;
    try {
        ReadAheadLoop(staging);
    } catch (...) {
        // Out of memory for handing a file over: the caller's thread does the next file again.
        std::lock_guard<std::mutex> lock(mutex_);
        readerGaveUp_ = true;
    }
    if (ownTable) {
        staging.reader.CloseFile();
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        --readersRunning_;
    }
    arrived_.notify_one();
    changed_.notify_all();
}

void Pipeline::ReadAheadLoop(FileJob::Staging& staging) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Read here, then handed over together.
    std::array<FileTurn, kDryClaim> turns;
    for (;;) {
        const auto room = [this] {
            return stop_ || readerGaveUp_ || claimed_ >= claimEnd_ ||
                   (claimed_ < taken_ + ahead_.size() && stagedAhead_ < kMaxAhead);
        };
        if (!room()) {
            ++roomWaits_;
            changed_.wait(lock, room);
            --roomWaits_;
        }
        if (stop_ || readerGaveUp_ || claimed_ >= claimEnd_) {
            break;
        }
        const std::size_t first = claimed_;
        // A few files at once, for one lock instead of one for each, fewer towards the end of
        // the list so that no thread is left with the last long stretch.
        const std::size_t free = std::min(claimEnd_, taken_ + ahead_.size()) - first;
        const std::size_t share = (claimEnd_ - first) / (4 * stagings_.size());
        const std::size_t count = std::clamp<std::size_t>(
            share, 1, std::min(job_.Writes() ? kWriteClaim : kDryClaim, free));
        claimed_ = first + count;
        for (std::size_t i = first; i < claimed_; ++i) {
            Ahead& slot = ahead_[Slot(i)];
            slot.done = false;
            slot.idKnown = false;
            mayChange_[Slot(i)] = 1;
        }
        // Nothing to wait for in a dry run, which changes nothing that a later file reads, nor
        // where every file before this one is handed over and none of them writes (and none can
        // come before this one is handed over): taken here, under the lock held for the claim.
        const bool safe = !job_.Writes() || (handed_ == first && !targets_.AnyWrites());
        lock.unlock();
        // Each file is checked, when it is handed over, against the files handed over after the
        // wait, this claim's own earlier ones among them.
        std::size_t checkFrom = first;
        bool failed = false;
        if (!safe) {
            const std::optional<std::size_t> from = WaitUntilSafeToRead(first, count);
            failed = !from;
            checkFrom = from.value_or(first);
        }
        for (std::size_t k = 0; k < count; ++k) {
            const std::size_t i = first + k;
            FileTurn& turn = turns[k];
            if (failed) {
                // Not read: nothing is read ahead of a failure, nor once reading ahead stops.
                turn = FailedTurn(i);
                continue;
            }
            try {
                turn = job_.Read(staging, i, names_[i]);
            } catch (const Failure& failure) {
                // Not reported from here: the caller's thread does this file again in its turn.
                turn = FailedTurn(i);
                if (RefusedForItsText(failure.what())) {
                    turn.refusedAhead = std::current_exception();
                    turn.read = FileJob::LastStamp(staging);  // the same again: refused again
                }
            } catch (...) {
                turn = FailedTurn(i);
            }
            failed = turn.stage == Stage::Failed && !keepGoing_;
            if (turn.staged && !flushersStarted_.exchange(true)) {
                // Started here, not where the first flushes are handed to them, under the lock
                // that every staging thread takes for each file.
                eagerFlushers_.StartAll();
            }
        }
        lock.lock();
        for (std::size_t k = 0; k < count; ++k) {
            const std::size_t i = first + k;
            FileTurn& turn = turns[k];
            if (turn.stage == Stage::Failed && !keepGoing_) {
                claimEnd_ = std::min(claimEnd_, i + 1);  // nothing is read ahead of a failure
            }
            stagedAhead_ += turn.staged ? 1 : 0;
            Ahead& slot = ahead_[Slot(i)];
            slot.turn = std::move(turn);
            slot.checkFrom = job_.Writes() ? checkFrom : i;
            slot.done = true;
            mayChange_[Slot(i)] = slot.turn.staged ? 1 : 0;
        }
        const bool wake = HandOver();
        if (orderWaits_ > 0) {
            changed_.notify_all();
        }
        if (wake) {
            // One wake for a run of files: the caller's thread takes all that are there.
            arrived_.notify_one();
        }
    }
}

bool Pipeline::HandOver() {
    bool worth = false;
    while (handed_ < claimed_ && handed_ < claimEnd_ && ahead_[Slot(handed_)].done) {
        Ahead& slot = ahead_[Slot(handed_)];
        FileTurn& turn = slot.turn;
        if (turn.stage != Stage::Failed && turn.stage != Stage::Skipped &&
            ReadTooEarly(turn, slot.checkFrom)) {
            // Read before an earlier file that changes it was put in place: done again in its
            // turn, once that file is.
            stagedAhead_ -= turn.staged ? 1 : 0;
            turn = FailedTurn(handed_);
        }
        Changes& changes = changes_[Slot(handed_)];
        changesAny_[Slot(handed_)] = turn.staged != nullptr ? 1 : 0;
        changes.read = turn.read.id;
        changes.older = turn.backup ? turn.backup->older : std::nullopt;
        targets_.Add(turn);
        if (turn.staged) {
            unflushed_.push_back(turn.staged.get());
            if (unflushed_.size() == kFlushers) {
                StartFlushes();
            }
        }
        const bool failed = turn.stage == Stage::Failed;
        // The caller's thread is woken only for work worth the switch: a file to put in place
        // when it has none, a failure, the last file, or a run of files.
        worth = worth || failed || (turn.staged && callerIdle_) || handed_ + 1 == names_.size();
        ++handed_;
        if (failed && !keepGoing_) {
            claimEnd_ = std::min(claimEnd_, handed_);
        }
    }
    return callerWaits_ && (worth || handed_ - taken_ >= kLogBatch || readersWait_ > 0);
}

void Pipeline::StartFlushes() {
    for (StagedFile* staged : unflushed_) {
        staged->FlushSoon(eagerFlushers_);
    }
    unflushed_.clear();
}

bool Pipeline::ReadTooEarly(const FileTurn& turn, std::size_t from) const {
    return AnyFlagged(changesAny_, from, turn.index, [&](std::size_t j) {
        const Changes& changes = changes_[Slot(j)];
        return changes.read == turn.read.id || changes.older == turn.read.id;
    });
}

bool Pipeline::EarlierMayChange(std::size_t index, bool exists, const FileId& file) const {
    return AnyFlagged(mayChange_, handed_, index, [&](std::size_t j) {
        const Ahead& slot = ahead_[Slot(j)];
        if (!exists) {
            return true;
        }
        return slot.done ? slot.turn.WillChange(file) : slot.idKnown && slot.id == file;
    });
}

std::optional<std::size_t> Pipeline::WaitUntilSafeToRead(std::size_t first, std::size_t count) {
    // Only files that come before these ones wait, and they only go: what a name leads to now
    // changes only by one of them.
    struct Named {
        bool exists = false;
        FileId file;
    };
    std::array<Named, kDryClaim> named;
    for (std::size_t k = 0; k < count; ++k) {
        struct stat st {};
        named[k].exists = ::stat(names_[first + k].c_str(), &st) == 0;
        named[k].file = StampOf(st).id;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    for (std::size_t k = 0; k < count; ++k) {
        Ahead& slot = ahead_[Slot(first + k)];
        slot.id = named[k].file;
        slot.idKnown = named[k].exists;
    }
    for (std::size_t k = 0; k < count; ++k) {
        const bool exists = named[k].exists;
        const FileId& file = named[k].file;
        // First the earlier files being staged that may change it are handed over, then the
        // files that change it are put in place. One staged at the same time whose name was not
        // yet known here is checked when this file is handed over.
        const auto handedOver = [&] { return stop_ || !EarlierMayChange(first, exists, file); };
        if (!handedOver()) {
            ++orderWaits_;
            changed_.wait(lock, handedOver);
            --orderWaits_;
        }
        const auto placed = [&] {
            return stop_ || (exists ? !targets_.WillChange(file) : !targets_.AnyWrites());
        };
        if (!placed()) {
            // What it waits for may sit in a batch not yet taken, or in the batch being
            // gathered.
            ++readersWait_;
            if (callerWaits_) {
                arrived_.notify_one();
            }
            changed_.wait(lock, placed);
            --readersWait_;
        }
    }
    if (stop_) {
        return std::nullopt;
    }
    return handed_;
}

}  // namespace br
