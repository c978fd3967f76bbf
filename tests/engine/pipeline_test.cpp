// Runs long enough for files to be read ahead of the ones being put in place: the order of the
// log, which failure counts, and files that an earlier file of the run changes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "batchreplace/replace.h"
#include "tests/support/temp_dir.h"
#include "tests/support/vector_log.h"

namespace br {
namespace {

using test::Exists;
using test::ListFolder;
using test::ReadFile;
using test::TempDir;
using test::VectorLog;
using test::WriteFile;

class PipelineTest : public testing::Test {
  protected:
    // Files f000 .. f(n-1); every third one without an occurrence.
    std::vector<std::string> MakeFiles(int n) {
        std::vector<std::string> names;
        for (int i = 0; i < n; ++i) {
            char leaf[16];
            std::snprintf(leaf, sizeof leaf, "f%03d.txt", i);
            names.push_back(dir_ / leaf);
            WriteFile(names.back(), Original(i));
        }
        return names;
    }
    static std::string Original(int i) {
        return i % 3 == 2 ? "nothing here\r\n" : "x " + std::to_string(i) + " x\r\n";
    }
    static std::string Expected(int i, const std::string& name) {
        return name + " - " + (i % 3 == 2 ? "0" : "2") + " replacement(s)";
    }
    ReplaceJob Job(std::vector<std::string> files) {
        ReplaceJob job;
        job.files = std::move(files);
        job.findText = "x";
        job.replaceText = "xx";  // a second pass over a file finds twice as many
        return job;
    }
    TempDir dir_;
};

TEST_F(PipelineTest, LogsEveryFileInListOrderOnceItIsInPlace) {
    const std::vector<std::string> names = MakeFiles(300);
    VectorLog log;
    EXPECT_EQ(test::RunBatchFailure(Job(names), log), "");
    ASSERT_EQ(log.lines.size(), names.size() + 1);
    for (int i = 0; i < 300; ++i) {
        EXPECT_EQ(log.lines[i + 1], Expected(i, names[i]));
        const std::string text = i % 3 == 2 ? Original(i) : "xx " + std::to_string(i) + " xx\r\n";
        EXPECT_EQ(ReadFile(names[i]), text);
    }
    EXPECT_EQ(ListFolder(dir_.path()).find("batchreplace"), std::string::npos);
}

TEST_F(PipelineTest, FailureStopsAtItsFileAndNoLaterFileChanges) {
    std::vector<std::string> names = MakeFiles(200);
    // Each failure in the middle of a long list; the first failing file in list order counts.
    const struct {
        const char* what;
        std::string expected;
    } cases[] = {
        {"missing", "Cannot open file " + dir_ / "missing.txt"},
        {"long line", "Line too long"},
        {"read-only then missing", "Cannot create file " + dir_ / "readonly.txt"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> list = names;
        std::string bad;
        if (c.what == std::string("missing")) {
            bad = dir_ / "missing.txt";
            list.insert(list.begin() + 100, bad);
        } else if (c.what == std::string("long line")) {
            bad = dir_ / "long.txt";
            WriteFile(bad, std::string(5000, 'x'));
            list.insert(list.begin() + 100, bad);
        } else {
            bad = dir_ / "readonly.txt";
            WriteFile(bad, "x\r\n");
            ::chmod(bad.c_str(), 0444);
            list.insert(list.begin() + 100, bad);
            list.insert(list.begin() + 101, dir_ / "missing.txt");
        }
        for (int i = 0; i < 200; ++i) {
            WriteFile(names[i], Original(i));
        }
        VectorLog log;
        EXPECT_EQ(test::RunBatchFailure(Job(list), log), c.expected) << c.what;
        ASSERT_EQ(log.lines.size(), 101u) << c.what;
        for (int i = 0; i < 200; ++i) {
            if (i < 100) {
                EXPECT_EQ(log.lines[i + 1], Expected(i, names[i]));
            } else {
                EXPECT_EQ(ReadFile(names[i]), Original(i)) << c.what << " " << i;
            }
        }
        EXPECT_EQ(ListFolder(dir_.path()).find("batchreplace"), std::string::npos) << c.what;
        ::unlink(bad.c_str());
    }
}

TEST_F(PipelineTest, KeepingGoingReportsEachFailingFileAndDoesAllOthers) {
    std::vector<std::string> names = MakeFiles(200);
    const std::string missing = dir_ / "missing.txt";
    const std::string longLine = dir_ / "long.txt";
    const std::string readOnly = dir_ / "readonly.txt";
    WriteFile(longLine, std::string(5000, 'x'));
    WriteFile(readOnly, "x\r\n");
    ::chmod(readOnly.c_str(), 0444);
    // Failures early, in the middle and last, one right behind the other.
    std::vector<std::string> list = names;
    list.insert(list.begin() + 1, missing);
    list.insert(list.begin() + 100, longLine);
    list.insert(list.begin() + 101, readOnly);
    list.push_back(missing);
    ReplaceJob job = Job(list);
    job.keepGoing = true;
    VectorLog log;
    RunSummary summary;
    ASSERT_NO_THROW(summary = RunBatch(job, log));
    EXPECT_EQ(summary.files, 204u);
    EXPECT_EQ(summary.done, 200u);
    EXPECT_EQ(summary.failed, 4u);
    EXPECT_FALSE(summary.stopped);
    ASSERT_EQ(log.lines.size(), list.size() + 1);
    EXPECT_EQ(log.lines[2], missing + " - Cannot open file " + missing);
    EXPECT_EQ(log.lines[101], longLine + " - Line too long");
    EXPECT_EQ(log.lines[102], readOnly + " - Cannot create file " + readOnly);
    EXPECT_EQ(log.lines[204], missing + " - Cannot open file " + missing);
    for (int i = 0; i < 200; ++i) {
        const std::string text = i % 3 == 2 ? Original(i) : "xx " + std::to_string(i) + " xx\r\n";
        EXPECT_EQ(ReadFile(names[i]), text) << i;
    }
    EXPECT_EQ(ReadFile(readOnly), "x\r\n");
    EXPECT_EQ(ListFolder(dir_.path()).find("batchreplace"), std::string::npos);
}

// A dry run reads its files a few at a time and takes a refusal for its text (line limits) as
// read ahead. Each refusal still comes in its place, once, also one right behind another and
// the last; without keepGoing the first one ends the run after the files before it.
TEST_F(PipelineTest, DryRunReportsEachRefusalInItsPlace) {
    const std::vector<std::string> names = MakeFiles(300);
    const std::string longLine = dir_ / "long.txt";
    const std::string manyLines = dir_ / "lines.txt";
    const std::string missing = dir_ / "missing.txt";
    WriteFile(longLine, "x " + std::string(5000, 'y') + "\r\n");
    std::string lines;
    for (int i = 0; i < 17000; ++i) {
        lines += "x\n";
    }
    WriteFile(manyLines, lines);
    const struct {
        std::size_t at;
        const std::string& name;
        std::string message;
    } refused[] = {
        {0, manyLines, "List index out of bounds"},
        {5, longLine, "Line too long"},
        {150, longLine, "Line too long"},
        {151, missing, "Cannot open file " + missing},
        {152, manyLines, "List index out of bounds"},
        {304, longLine, "Line too long"},
    };
    std::vector<std::string> list = names;
    for (const auto& r : refused) {
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(r.at), r.name);
    }
    const auto expected = [&](std::size_t k) {
        for (const auto& r : refused) {
            if (r.at == k) {
                return r.name + " - " + r.message;
            }
        }
        std::size_t before = 0;
        for (const auto& r : refused) {
            before += r.at < k ? 1 : 0;
        }
        const int i = static_cast<int>(k - before);
        return Expected(i, names[static_cast<std::size_t>(i)]);
    };
    for (const bool keepGoing : {true, false}) {
        ReplaceJob job = Job(list);
        job.dryRun = true;
        job.keepGoing = keepGoing;
        VectorLog log;
        if (!keepGoing) {
            EXPECT_EQ(test::RunBatchFailure(job, log), "List index out of bounds");
            EXPECT_EQ(log.lines.size(), 1u);
            continue;
        }
        RunSummary summary;
        ASSERT_NO_THROW(summary = RunBatch(job, log));
        EXPECT_EQ(summary.done, names.size());
        EXPECT_EQ(summary.failed, std::size(refused));
        ASSERT_EQ(log.lines.size(), list.size() + 1);
        for (std::size_t k = 0; k < list.size(); ++k) {
            EXPECT_EQ(log.lines[k + 1], expected(k)) << k;
        }
    }
    // Later in the list, without keepGoing: the files before the refusal are logged.
    std::vector<std::string> late = names;
    late.insert(late.begin() + 200, longLine);
    ReplaceJob job = Job(late);
    job.dryRun = true;
    VectorLog log;
    EXPECT_EQ(test::RunBatchFailure(job, log), "Line too long");
    ASSERT_EQ(log.lines.size(), 201u);
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(log.lines[static_cast<std::size_t>(i) + 1], Expected(i, names[i]));
    }
    for (int i = 0; i < 300; ++i) {
        EXPECT_EQ(ReadFile(names[i]), Original(i)) << i;
    }
}

// The events a front end takes its cue from to write out the lines it holds: every file
// reported comes before a FilesReported, the last one before the run returns, and with a
// chooser each file has its own.
TEST_F(PipelineTest, FilesReportedFollowsEveryFileBeforeTheRunEnds) {
    class Events : public RunEvents {
      public:
        void FileDone(std::string_view, std::size_t) override { seen += 'd'; }
        void FileFailed(std::string_view, std::string_view) override { seen += 'f'; }
        void FilesReported() override { seen += '|'; }
        std::string seen;
    };
    class All : public OccurrenceChooser {
        Choice Choose(const FileToChoose& file) override {
            return {std::vector<bool>(file.occurrences.size(), true)};
        }
    };
    std::vector<std::string> names = MakeFiles(300);
    names.insert(names.begin() + 100, dir_ / "missing.txt");
    for (const bool dryRun : {true, false}) {
        for (const bool chooser : {false, true}) {
            for (int i = 0; i < 300; ++i) {
                WriteFile(names[i < 100 ? i : i + 1], Original(i));
            }
            ReplaceJob job = Job(names);
            job.dryRun = dryRun;
            job.keepGoing = true;
            All all;
            job.chooser = chooser ? &all : nullptr;
            Events events;
            ASSERT_NO_THROW(RunBatch(job, events));
            const std::string what =
                std::string(dryRun ? "dry run" : "run") + (chooser ? ", chooser" : "");
            EXPECT_EQ(std::count(events.seen.begin(), events.seen.end(), 'd') +
                          std::count(events.seen.begin(), events.seen.end(), 'f'),
                      301)
                << what;
            ASSERT_FALSE(events.seen.empty()) << what;
            EXPECT_EQ(events.seen.back(), '|') << what;
            if (chooser) {
                EXPECT_EQ(events.seen.find("dd"), std::string::npos) << what;
                EXPECT_EQ(events.seen.find("df"), std::string::npos) << what;
            }
        }
    }
}

// A run that keeps going reads on past a file that fails ahead of its turn. Here the failed
// file comes into being right after it was read ahead, and is listed again later: done again in
// its turn it is rewritten, and its later listing, read ahead before or after that, must see
// what the earlier one made of it.
TEST_F(PipelineTest, KeepingGoingPastAFileThatFailedAheadStillSeesWhatItsRedoWrites) {
    const std::vector<std::string> names = MakeFiles(300);
    const std::string late = dir_ / "late.txt";
    std::vector<std::string> list = names;
    list.insert(list.begin() + 5, late);
    list.insert(list.begin() + 200, late);
    class CreatingLog : public VectorLog {
      public:
        CreatingLog(std::string trigger, std::string staged, std::string late)
            : trigger_(std::move(trigger)), staged_(std::move(staged)), late_(std::move(late)) {}
        void Append(std::string_view line) override {
            VectorLog::Append(line);
            if (line == trigger_) {
                // Once a file after the late one is staged, the late one was surely read.
                const std::string folder = late_.substr(0, late_.rfind('/'));
                for (int i = 0; i < 5000 && ListFolder(folder).find(staged_) == std::string::npos;
                     ++i) {
                    ::usleep(1000);
                }
                WriteFile(late_, "x late x\r\n");
            }
        }

      private:
        std::string trigger_, staged_, late_;
    };
    CreatingLog log(Expected(1, names[1]), ".f040.txt.batchreplace-", late);
    ReplaceJob job = Job(list);
    job.keepGoing = true;
    RunSummary summary;
    ASSERT_NO_THROW(summary = RunBatch(job, log));
    EXPECT_EQ(summary.failed, 0u);
    ASSERT_EQ(log.lines.size(), list.size() + 1);
    EXPECT_EQ(log.lines[6], late + " - 2 replacement(s)");
    EXPECT_EQ(log.lines[201], late + " - 4 replacement(s)");
    EXPECT_EQ(ReadFile(late), "xxxx late xxxx\r\n");
    for (int i = 0; i < 300; ++i) {
        const std::string text = i % 3 == 2 ? Original(i) : "xx " + std::to_string(i) + " xx\r\n";
        EXPECT_EQ(ReadFile(names[i]), text) << i;
    }
    EXPECT_EQ(ListFolder(dir_.path()).find(".batchreplace-"), std::string::npos);
}

// A log that asks the run to stop once it has taken a given number of file lines.
class StoppingLog : public VectorLog {
  public:
    StoppingLog(StopRequest& stop, std::size_t after) : stop_(stop), after_(after) {}
    void Append(std::string_view line) override {
        VectorLog::Append(line);
        if (lines.size() == after_ + 1) {
            stop_.Request();
        }
    }

  private:
    StopRequest& stop_;
    std::size_t after_;
};

TEST_F(PipelineTest, StopEndsTheRunAfterTheFileBeingPutInPlace) {
    const std::vector<std::string> names = MakeFiles(300);
    for (const std::size_t after : {std::size_t{0}, std::size_t{1}, std::size_t{50}}) {
        for (int i = 0; i < 300; ++i) {
            WriteFile(names[i], Original(i));
        }
        StopRequest stop;
        StoppingLog log(stop, after);
        if (after == 0) {
            stop.Request();  // before the run starts: only the header
        }
        ReplaceJob job = Job(names);
        job.makeBackup = true;
        const RunSummary summary = RunBatch(job, log, &stop);
        EXPECT_TRUE(summary.stopped);
        EXPECT_EQ(summary.done, after);
        EXPECT_EQ(StoppedLine(summary), "Stopped after " + std::to_string(after) + " of 300 files");
        ASSERT_EQ(log.lines.size(), after + 1);
        for (std::size_t i = 0; i < 300; ++i) {
            const int n = static_cast<int>(i);
            if (i < after) {
                EXPECT_EQ(log.lines[i + 1], Expected(n, names[i]));
            } else {
                EXPECT_EQ(ReadFile(names[i]), Original(n)) << i;
                EXPECT_FALSE(Exists(BackupNameFor(names[i]))) << i;
            }
        }
        EXPECT_EQ(ListFolder(dir_.path()).find("batchreplace"), std::string::npos) << after;
        for (std::size_t i = 0; i < after; ++i) {
            ::unlink(BackupNameFor(names[i]).c_str());
        }
    }
}

TEST_F(PipelineTest, LogThatRefusesALineStopsBeforeAnyLaterFileChanges) {
    const std::vector<std::string> names = MakeFiles(200);
    VectorLog log(52);  // the header and 51 files
    EXPECT_EQ(test::RunBatchFailure(Job(names), log), "Unable to insert a line");
    // The file whose line was refused is in place (its line comes after); no later one changed.
    EXPECT_EQ(ReadFile(names[51]), "xx 51 xx\r\n");
    for (int i = 52; i < 200; ++i) {
        EXPECT_EQ(ReadFile(names[i]), Original(i)) << i;
    }
    EXPECT_EQ(ListFolder(dir_.path()).find("batchreplace"), std::string::npos);
}

TEST_F(PipelineTest, LaterFileSeesWhatAnEarlierFileOfTheRunMadeOfIt) {
    std::vector<std::string> names = MakeFiles(100);
    const std::string twice = names[10];
    const std::string link = dir_ / "link.txt";
    ASSERT_EQ(::symlink(names[21].c_str(), link.c_str()), 0);
    names.insert(names.begin() + 11, twice);  // listed again right behind itself
    names.push_back(link);                    // the same file through a link, much later
    names.push_back(names[0]);
    VectorLog log;
    EXPECT_EQ(test::RunBatchFailure(Job(names), log), "");
    EXPECT_EQ(log.lines[12], twice + " - 4 replacement(s)");
    EXPECT_EQ(log.lines[102], link + " - 4 replacement(s)");
    EXPECT_EQ(log.lines[103], names[0] + " - 4 replacement(s)");
    EXPECT_EQ(ReadFile(twice), "xxxx 10 xxxx\r\n");
}

// Files listed again a few places later, or through a link, while several threads read ahead:
// each time a file comes it sees every rewrite before it, whichever thread read the earlier ones
// and in whatever order they were staged.
TEST_F(PipelineTest, FileListedSeveralTimesCloseTogetherSeesEveryEarlierRewrite) {
    const std::vector<std::string> names = MakeFiles(90);
    std::vector<std::string> list;
    std::vector<int> file;  // list entry: which file
    for (int i = 0; i < 90; ++i) {
        for (const int back : {0, 1, 3, 8}) {
            if (i >= back && (back == 0 || i % 2 == 0)) {
                list.push_back(names[i - back]);
                file.push_back(i - back);
            }
        }
        if (i % 10 == 5) {
            const std::string link = dir_ / ("link" + std::to_string(i) + ".txt");
            ASSERT_EQ(::symlink(names[i - 1].c_str(), link.c_str()), 0);
            list.push_back(link);
            file.push_back(i - 1);
        }
    }
    VectorLog log;
    EXPECT_EQ(test::RunBatchFailure(Job(list), log), "");
    ASSERT_EQ(log.lines.size(), list.size() + 1);
    std::vector<int> passes(90, 0);
    for (std::size_t k = 0; k < list.size(); ++k) {
        const int i = file[k];
        // Each pass doubles every "x": the n-th pass makes 2^n of each of the two.
        const std::size_t count = i % 3 == 2 ? 0 : 2u << passes[i];
        EXPECT_EQ(log.lines[k + 1], list[k] + " - " + std::to_string(count) + " replacement(s)");
        ++passes[i];
    }
    for (int i = 0; i < 90; ++i) {
        if (i % 3 != 2) {
            const std::string xs(std::size_t{1} << passes[i], 'x');
            EXPECT_EQ(ReadFile(names[i]), xs + " " + std::to_string(i) + " " + xs + "\r\n");
        }
    }
    EXPECT_EQ(ListFolder(dir_.path()).find("batchreplace"), std::string::npos);
}

// A backup name listed later, read ahead long before its turn: the file whose backup it would be
// stops the run, and with keepGoing only that file fails.
TEST_F(PipelineTest, BackupNameListedLaterFailsTheFileItWouldBackUp) {
    const std::vector<std::string> names = MakeFiles(100);
    // f048.txt's backup f048.~tx exists before the run, f049.txt's does not.
    const std::string oldBackup = dir_ / "f048.~tx";
    const std::string newBackup = dir_ / "f049.~tx";
    std::vector<std::string> list = names;
    list.push_back(oldBackup);
    list.push_back(newBackup);
    for (const bool keepGoing : {false, true}) {
        for (int i = 0; i < 100; ++i) {
            WriteFile(names[i], Original(i));
        }
        WriteFile(oldBackup, "old backup x\r\n");
        ::unlink(newBackup.c_str());
        ReplaceJob job = Job(list);
        job.makeBackup = true;
        job.keepGoing = keepGoing;
        VectorLog log;
        const std::string failure = test::RunBatchFailure(job, log);
        EXPECT_EQ(ReadFile(names[48]), Original(48));
        EXPECT_EQ(ReadFile(names[49]), Original(49));
        if (!keepGoing) {
            EXPECT_EQ(failure, "Cannot create backup " + oldBackup);
            EXPECT_EQ(log.lines.size(), 49u);
            EXPECT_EQ(ReadFile(oldBackup), "old backup x\r\n");
            EXPECT_FALSE(Exists(newBackup));
        } else {
            EXPECT_EQ(failure, "");
            ASSERT_EQ(log.lines.size(), list.size() + 1);
            EXPECT_EQ(log.lines[49], names[48] + " - Cannot create backup " + oldBackup);
            EXPECT_EQ(log.lines[50], names[49] + " - Cannot create backup " + newBackup);
            EXPECT_EQ(log.lines[101], oldBackup + " - 1 replacement(s)");
            EXPECT_EQ(log.lines[102], newBackup + " - Cannot open file " + newBackup);
            EXPECT_EQ(ReadFile(oldBackup), "old backup xx\r\n");
        }
        for (int i = 0; i < 100; ++i) {
            ::unlink(BackupNameFor(names[i]).c_str());
        }
        ::unlink((dir_ / "f048.~~t").c_str());
    }
}

// Another program changes a file after the run has read it ahead: the run must rewrite what
// the file holds in its turn, never put a new version of the old contents over the change.
TEST_F(PipelineTest, FileChangedAfterItWasReadAheadIsDoneAgainInItsTurn) {
    const std::vector<std::string> names = MakeFiles(120);
    class ChangingLog : public VectorLog {
      public:
        ChangingLog(std::string trigger, std::string victim)
            : trigger_(std::move(trigger)), victim_(std::move(victim)) {}
        void Append(std::string_view line) override {
            VectorLog::Append(line);
            if (line == trigger_) {
                // Wait until the victim's new version is staged, so that it surely was read.
                const std::string folder = victim_.substr(0, victim_.rfind('/'));
                const std::string staged =
                    "." + victim_.substr(folder.size() + 1) + ".batchreplace-";
                for (int i = 0; i < 5000 && ListFolder(folder).find(staged) == std::string::npos;
                     ++i) {
                    ::usleep(1000);
                }
                WriteFile(victim_, "x changed x x\r\n");
            }
        }

      private:
        std::string trigger_, victim_;
    };
    ChangingLog log(Expected(1, names[1]), names[30]);
    ReplaceJob job = Job(names);
    job.makeBackup = true;
    EXPECT_EQ(test::RunBatchFailure(job, log), "");
    ASSERT_EQ(log.lines.size(), names.size() + 1);
    EXPECT_EQ(log.lines[31], names[30] + " - 3 replacement(s)");
    EXPECT_EQ(ReadFile(names[30]), "xx changed xx xx\r\n");
    EXPECT_EQ(ReadFile(dir_ / "f030.~tx"), "x changed x x\r\n");
    for (int i = 31; i < 120; ++i) {
        EXPECT_EQ(log.lines[i + 1], Expected(i, names[i]));
    }
    EXPECT_EQ(ListFolder(dir_.path()).find(".batchreplace-"), std::string::npos);
}

}  // namespace
}  // namespace br
