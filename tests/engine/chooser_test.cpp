// Runs whose occurrences are chosen file by file (ReplaceJob::chooser), on real files: what the
// chooser is shown, that exactly the chosen replacements are written, a dry run, a file left out
// or changed meanwhile, a stop, a failing chooser, and the undo of such a run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "batchreplace/replace.h"
#include "engine/commit/commit_observer.h"
#include "engine/text/utf16.h"
#include "tests/support/snapshot.h"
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

// What one call of Choose was shown, copied out of the run.
struct Asked {
    std::string name;
    std::string text;
    std::vector<ShownOccurrence> occurrences;
    bool again = false;
    Charset charset = Charset::Utf8;
    std::size_t linesLogged = 0;  // the log's lines when it was asked
    std::thread::id thread;
};

// Records every call and answers it with decide.
class RecordingChooser : public OccurrenceChooser {
  public:
    RecordingChooser(const VectorLog& log, std::function<Choice(const FileToChoose&)> decide)
        : log_(log), decide_(std::move(decide)) {}
    Choice Choose(const FileToChoose& file) override {
        asked.push_back({std::string(file.name),
                         std::string(file.text),
                         {file.occurrences.begin(), file.occurrences.end()},
                         file.again,
                         file.charset,
                         log_.lines.size(),
                         std::this_thread::get_id()});
        return decide_(file);
    }
    std::vector<Asked> asked;

  private:
    const VectorLog& log_;
    std::function<Choice(const FileToChoose&)> decide_;
};

Choice Chosen(std::vector<bool> chosen) {
    return Choice{std::move(chosen), false, false};
}

Choice All(const FileToChoose& file) {
    return Chosen(std::vector<bool>(file.occurrences.size(), true));
}

class ChooserTest : public testing::Test {
  protected:
    ReplaceJob Job(std::vector<std::string> leaves, OccurrenceChooser& chooser) {
        ReplaceJob job;
        for (const std::string& leaf : leaves) {
            job.files.push_back(Name(leaf));
        }
        job.findText = "cat";
        job.replaceText = "dog";
        job.chooser = &chooser;
        return job;
    }
    std::string Name(const std::string& leaf) const { return dir_ / leaf; }

    TempDir dir_;
    VectorLog log_;
};

TEST_F(ChooserTest, WritesExactlyTheChosenReplacements) {
    // LF line ends: a file that is written gets CR LF as in any run, one left alone keeps them.
    const std::string text = "a cat\nCAT and cat\nno\n";
    const struct {
        const char* what;
        std::vector<bool> chosen;
        std::string written;
        std::size_t count;
    } cases[] = {
        {"all", {true, true, true}, "a dog\r\nDOG and dog\r\nno\r\n", 3},
        {"some", {false, true}, "a cat\r\nDOG and cat\r\nno\r\n", 1},
        {"last only", {false, false, true}, "a cat\r\nCAT and dog\r\nno\r\n", 1},
        {"none", {false, false, false}, text, 0},
        {"an empty choice", {}, text, 0},
    };
    for (const auto& c : cases) {
        WriteFile(Name("a.txt"), text);
        WriteFile(Name("b.txt"), "nothing here\n");
        log_.lines.clear();
        RecordingChooser chooser(log_, [&](const FileToChoose&) { return Chosen(c.chosen); });
        ReplaceJob job = Job({"a.txt", "b.txt"}, chooser);
        job.makeBackup = true;
        job.preserveCase = true;  // each occurrence its own replacement
        RunSummary summary;
        ASSERT_NO_THROW(summary = RunBatch(job, log_)) << c.what;
        EXPECT_EQ(summary.done, 2u);
        EXPECT_EQ(ReadFile(Name("a.txt")), c.written) << c.what;
        EXPECT_EQ(ReadFile(Name("b.txt")), "nothing here\n");
        EXPECT_EQ(log_.lines, (std::vector<std::string>{"cat->dog (preserve case)",
                                                        FileLine(Name("a.txt"), c.count),
                                                        FileLine(Name("b.txt"), 0)}))
            << c.what;
        // A file written has its backup; one left alone none.
        EXPECT_EQ(Exists(Name("a.~tx")), c.count > 0) << c.what;
        if (c.count > 0) {
            EXPECT_EQ(ReadFile(Name("a.~tx")), text);
        }
        ::unlink(Name("a.~tx").c_str());

        // Asked once, about the file with occurrences only, as the run searches it.
        ASSERT_EQ(chooser.asked.size(), 1u) << c.what;
        const Asked& asked = chooser.asked[0];
        EXPECT_EQ(asked.name, Name("a.txt"));
        EXPECT_EQ(asked.text, text);
        EXPECT_FALSE(asked.again);
        ASSERT_EQ(asked.occurrences.size(), 3u);
        const std::size_t begins[] = {2, 6, 14};
        const std::size_t lines[] = {1, 2, 2};
        const char* replacements[] = {"dog", "DOG", "dog"};
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(asked.occurrences[i].begin, begins[i]) << i;
            EXPECT_EQ(asked.occurrences[i].end, begins[i] + 3) << i;
            EXPECT_EQ(asked.occurrences[i].line, lines[i]) << i;
            EXPECT_EQ(asked.occurrences[i].pair, 0u) << i;
            EXPECT_EQ(asked.occurrences[i].replacement, replacements[i]) << i;
        }
    }
    EXPECT_EQ(ListFolder(dir_.path()).find("batchreplace"), std::string::npos);
}

// Each file is read in its turn, after the files before it are logged, on the caller's thread:
// a change that the chooser of one file makes to the next one is what the next one shows.
TEST_F(ChooserTest, AsksFileByFileInListOrderOnTheCallersThreadWithNothingReadAhead) {
    std::vector<std::string> leaves;
    for (int i = 0; i < 40; ++i) {
        leaves.push_back("f" + std::to_string(i) + ".txt");
        WriteFile(Name(leaves.back()), "cat " + std::to_string(i) + "\n");
    }
    // Pairs and whole words, so that the occurrences' pairs show.
    RecordingChooser chooser(log_, [&](const FileToChoose& file) {
        if (file.index + 1 < leaves.size()) {
            WriteFile(Name(leaves[file.index + 1]),
                      "cat mouse catalog " + std::to_string(file.index + 1) + "\n");
        }
        return Chosen({true, false});
    });
    ReplaceJob job = Job(leaves, chooser);
    job.morePairs = {{"mouse", "cheese"}};
    job.wholeWords = true;
    ASSERT_EQ(test::RunBatchFailure(job, log_), "");
    ASSERT_EQ(chooser.asked.size(), 40u);
    for (std::size_t i = 0; i < 40; ++i) {
        const Asked& asked = chooser.asked[i];
        EXPECT_EQ(asked.name, Name(leaves[i]));
        EXPECT_EQ(asked.thread, std::this_thread::get_id());
        EXPECT_EQ(asked.linesLogged, i + 2) << i;  // the header's two and every file before it
        if (i == 0) {
            continue;
        }
        EXPECT_EQ(asked.text, "cat mouse catalog " + std::to_string(i) + "\n") << i;
        ASSERT_EQ(asked.occurrences.size(), 2u) << i;
        EXPECT_EQ(asked.occurrences[1].pair, 1u);
        EXPECT_EQ(asked.occurrences[1].replacement, "cheese");
        EXPECT_EQ(ReadFile(Name(leaves[i])), "dog mouse catalog " + std::to_string(i) + "\r\n");
    }
}

// With a set per file the chooser is told each file's; a UTF-16 file is shown as UTF-8 and
// written back in UTF-16 with the chosen replacements only.
TEST_F(ChooserTest, ShowsEachFilesSetAndWritesUtf16Back) {
    const std::string utf16 = "\xFF\xFE" + *Utf8ToUtf16("cat cat\n", ByteOrder::Little);
    WriteFile(Name("wide.txt"), utf16);
    WriteFile(Name("latin.txt"), "caf\xE9 cat\n");  // not UTF-8: the locale's 8-bit set
    RecordingChooser chooser(log_, [](const FileToChoose&) { return Chosen({false, true}); });
    ReplaceJob job = Job({"wide.txt", "latin.txt"}, chooser);
    job.charset = Charset::Auto;
    ASSERT_EQ(test::RunBatchFailure(job, log_), "");
    ASSERT_EQ(chooser.asked.size(), 2u);
    EXPECT_EQ(chooser.asked[0].text, "cat cat\n");
    EXPECT_EQ(chooser.asked[0].charset, Charset::Utf8);
    EXPECT_EQ(ReadFile(Name("wide.txt")),
              "\xFF\xFE" + *Utf8ToUtf16("cat dog\r\n", ByteOrder::Little));
    EXPECT_TRUE(chooser.asked[1].charset.IsEightBit());
    EXPECT_EQ(ReadFile(Name("latin.txt")), "caf\xE9 cat\n");  // the second chosen: none such
}

TEST_F(ChooserTest, DryRunAsksTooAndCountsTheChosenWithoutWriting) {
    WriteFile(Name("a.txt"), "cat cat cat\n");
    WriteFile(Name("b.txt"), "cat\n");
    const test::Snapshot before = test::TakeSnapshot(dir_.path());
    RecordingChooser chooser(log_, [](const FileToChoose& file) {
        return file.occurrences.size() == 3 ? Chosen({true, false, true}) : Chosen({});
    });
    ReplaceJob job = Job({"a.txt", "b.txt"}, chooser);
    job.dryRun = true;
    job.diffContext = 0;
    class DiffLog : public VectorLog {
      public:
        void Diff(std::string_view name, const FileDiff&) override { diffs.emplace_back(name); }
        std::vector<std::string> diffs;
    } log;
    ASSERT_EQ(test::RunBatchFailure(job, log), "");
    EXPECT_EQ(log.lines, (std::vector<std::string>{"cat->dog", FileLine(Name("a.txt"), 2),
                                                   FileLine(Name("b.txt"), 0)}));
    EXPECT_EQ(log.diffs, std::vector<std::string>{Name("a.txt")});  // none for none chosen
    EXPECT_EQ(chooser.asked.size(), 2u);
    EXPECT_EQ(test::TakeSnapshot(dir_.path()), before);
}

// A file listed again, or reached again through a symbolic link, is shown by a dry run as the
// real run would find it then: with only the replacements chosen for it before, not all of
// them. Each run is asked about the same texts and logs the same counts (also for a UTF-16
// file, shown as UTF-8, and with a set per file).
TEST_F(ChooserTest, DryRunShowsAFileListedAgainAsTheChoicesBeforeLeftIt) {
    const std::string utf16 = "\xFF\xFE" + *Utf8ToUtf16("cat cat cat\n", ByteOrder::Little);
    for (const Charset charset : {Charset::Utf8, Charset::Auto}) {
        std::vector<std::vector<Asked>> asked;
        std::vector<std::vector<std::string>> logged;
        for (const bool dryRun : {true, false}) {
            WriteFile(Name("a.txt"), "cat cat cat\nno cat here\n");
            WriteFile(Name("wide.txt"), utf16);
            ::unlink(Name("link.txt").c_str());
            ASSERT_EQ(::symlink("a.txt", Name("link.txt").c_str()), 0);
            log_.lines.clear();
            // The first occurrence of each showing, and the last of the last one.
            RecordingChooser chooser(log_, [](const FileToChoose& file) {
                std::vector<bool> chosen(file.occurrences.size(), false);
                chosen.front() = true;
                return Chosen(chosen);
            });
            // UTF-16 is read as such with a set per file only.
            const bool wide = charset == Charset::Auto;
            ReplaceJob job = Job(wide ? std::vector<std::string>{"a.txt", "wide.txt", "a.txt",
                                                                 "link.txt", "wide.txt"}
                                      : std::vector<std::string>{"a.txt", "a.txt", "link.txt"},
                                 chooser);
            job.charset = charset;
            job.dryRun = dryRun;
            ASSERT_EQ(test::RunBatchFailure(job, log_), "") << dryRun;
            asked.push_back(chooser.asked);
            logged.push_back(log_.lines);
            logged.back().erase(logged.back().begin());  // the header tells the dry run
        }
        ASSERT_EQ(asked[0].size(), asked[1].size()) << charset.Name();
        for (std::size_t i = 0; i < asked[0].size(); ++i) {
            EXPECT_EQ(asked[0][i].name, asked[1][i].name) << i;
            EXPECT_EQ(asked[0][i].text, asked[1][i].text) << i;
            EXPECT_EQ(asked[0][i].occurrences.size(), asked[1][i].occurrences.size()) << i;
        }
        EXPECT_EQ(logged[0], logged[1]) << charset.Name();
        EXPECT_EQ(ReadFile(Name("a.txt")), "dog dog dog\r\nno cat here\r\n");
        if (charset == Charset::Auto) {
            EXPECT_EQ(ReadFile(Name("wide.txt")),
                      "\xFF\xFE" + *Utf8ToUtf16("dog dog cat\r\n", ByteOrder::Little));
        }
    }
}

TEST_F(ChooserTest, FileLeftOutIsUntouchedAndLoggedAsChangedSinceThePreview) {
    WriteFile(Name("a.txt"), "cat\n");
    WriteFile(Name("b.txt"), "cat\n");
    WriteFile(Name("c.txt"), "cat\n");
    RecordingChooser chooser(log_, [&](const FileToChoose& file) {
        Choice choice = All(file);
        choice.leaveOut = file.index == 1;
        return choice;
    });
    ReplaceJob job = Job({"a.txt", "b.txt", "c.txt"}, chooser);
    job.makeBackup = true;
    RunSummary summary;
    ASSERT_NO_THROW(summary = RunBatch(job, log_));
    EXPECT_EQ(summary.done, 2u);
    EXPECT_EQ(summary.skipped, 1u);
    EXPECT_EQ(log_.lines, (std::vector<std::string>{"cat->dog", FileLine(Name("a.txt"), 1),
                                                    Name("b.txt") + " - changed since the preview",
                                                    FileLine(Name("c.txt"), 1)}));
    EXPECT_EQ(ReadFile(Name("b.txt")), "cat\n");
    EXPECT_FALSE(Exists(Name("b.~tx")));
    EXPECT_EQ(ReadFile(Name("c.txt")), "dog\r\n");
}

TEST_F(ChooserTest, StopAfterEndsTheRunOnceItsFileIsInPlace) {
    for (const std::size_t at : {std::size_t{1}, std::size_t{3}}) {
        for (const char* leaf : {"a.txt", "b.txt", "c.txt", "d.txt"}) {
            WriteFile(Name(leaf), "cat cat\n");
        }
        log_.lines.clear();
        RecordingChooser chooser(log_, [&](const FileToChoose& file) {
            Choice choice = Chosen({true});
            choice.stopAfter = file.index == at;
            return choice;
        });
        ReplaceJob job = Job({"a.txt", "b.txt", "c.txt", "d.txt"}, chooser);
        class StopLog : public VectorLog {
          public:
            void Stopped(const RunSummary& summary) override { Append(StoppedLine(summary)); }
        } log;
        RunSummary summary;
        ASSERT_NO_THROW(summary = RunBatch(job, log)) << at;
        EXPECT_TRUE(summary.stopped) << at;  // also at the last file: not everything was asked
        EXPECT_EQ(summary.done, at + 1);
        EXPECT_EQ(chooser.asked.size(), at + 1);
        ASSERT_EQ(log.lines.size(), at + 3);
        EXPECT_EQ(log.lines.back(), "Stopped after " + std::to_string(at + 1) + " of 4 files");
        EXPECT_EQ(ReadFile(Name("b.txt")), "dog cat\r\n");
        EXPECT_EQ(ReadFile(Name("c.txt")), at == 1 ? "cat cat\n" : "dog cat\r\n");
    }
}

// A CommitObserver that changes a file once, right before the run renames its new version.
class ChangeBeforeRename : public CommitObserver {
  public:
    ChangeBeforeRename(std::string target, std::string text)
        : target_(std::move(target)), text_(std::move(text)) {}
    void Placing(const std::string& target) override {
        if (target == target_ && !done_) {
            done_ = true;
            WriteFile(target, text_);
        }
    }

  private:
    std::string target_, text_;
    bool done_ = false;
};

// Another program changes the file after it was shown: while it is asked about, or right before
// the rename. The file is asked about again from its new text, and that text is what the
// replacements are made in.
TEST_F(ChooserTest, FileChangedAfterItWasShownIsAskedAgainAndTheChangeStays) {
    for (const bool atRename : {false, true}) {
        WriteFile(Name("a.txt"), "cat one\n");
        WriteFile(Name("b.txt"), "cat two\n");
        log_.lines.clear();
        const std::string changed = "cat one\nchanged cat\n";
        RecordingChooser chooser(log_, [&](const FileToChoose& file) {
            if (!atRename && file.index == 0 && !file.again) {
                // Written while it is asked: the time stamp alone may not tell, the size does.
                WriteFile(Name("a.txt"), changed);
            }
            return file.again ? Chosen({false, true}) : Chosen({true});
        });
        ChangeBeforeRename observer(atRename ? Name("a.txt") : "", changed);
        ReplaceJob job = Job({"a.txt", "b.txt"}, chooser);
        job.makeBackup = true;
        const TempDir state;
        job.journalFolder = state / "runs";
        RunSummary summary;
        ASSERT_NO_THROW(summary = RunBatch(job, log_, nullptr, &observer)) << atRename;
        ASSERT_EQ(chooser.asked.size(), 3u) << atRename;
        EXPECT_FALSE(chooser.asked[0].again);
        EXPECT_EQ(chooser.asked[0].text, "cat one\n");
        EXPECT_TRUE(chooser.asked[1].again);
        EXPECT_EQ(chooser.asked[1].text, changed);
        EXPECT_EQ(chooser.asked[1].occurrences.size(), 2u);
        EXPECT_FALSE(chooser.asked[2].again);
        EXPECT_EQ(ReadFile(Name("a.txt")), "cat one\r\nchanged dog\r\n") << atRename;
        EXPECT_EQ(ReadFile(Name("a.~tx")), changed) << atRename;
        EXPECT_EQ(log_.lines[1], FileLine(Name("a.txt"), 1));
        EXPECT_EQ(ReadFile(Name("b.txt")), "dog two\r\n");
        EXPECT_EQ(ListFolder(dir_.path()).find("batchreplace"), std::string::npos);

        // The undo gives the changed text back, not the one first shown.
        log_.lines.clear();
        ASSERT_NO_THROW(UndoRun(UndoJob{job.journalFolder, 0, false}, log_));
        EXPECT_EQ(ReadFile(Name("a.txt")), changed) << atRename;
        EXPECT_EQ(ReadFile(Name("b.txt")), "cat two\n");
        EXPECT_FALSE(Exists(Name("a.~tx")));
    }
}

// A change while the file is asked about that keeps its size and its time of modification (as
// cp -p, tar or touch -d leave it) is a change all the same: the file is asked about again, and
// what it holds now is what the replacements are made in and what the undo gives back.
TEST_F(ChooserTest, FileChangedWhileAskedKeepingItsSizeAndTimeIsAskedAgain) {
    for (const bool journaled : {false, true}) {
        WriteFile(Name("a.txt"), "cat one\n");
        struct stat first {};
        ASSERT_EQ(::stat(Name("a.txt").c_str(), &first), 0);
        log_.lines.clear();
        RecordingChooser chooser(log_, [&](const FileToChoose& file) {
            if (!file.again) {
                WriteFile(Name("a.txt"), "cat two\n");
                const timespec times[] = {first.st_atim, first.st_mtim};
                EXPECT_EQ(::utimensat(AT_FDCWD, Name("a.txt").c_str(), times, 0), 0);
            }
            return Chosen({true});
        });
        ReplaceJob job = Job({"a.txt"}, chooser);
        const TempDir state;
        if (journaled) {
            job.journalFolder = state / "runs";
        }
        ASSERT_EQ(test::RunBatchFailure(job, log_), "") << journaled;
        ASSERT_EQ(chooser.asked.size(), 2u) << journaled;
        EXPECT_TRUE(chooser.asked[1].again);
        EXPECT_EQ(chooser.asked[1].text, "cat two\n");
        EXPECT_EQ(ReadFile(Name("a.txt")), "dog two\r\n") << journaled;
        if (journaled) {
            ASSERT_NO_THROW(UndoRun(UndoJob{job.journalFolder, 0, false}, log_));
            EXPECT_EQ(ReadFile(Name("a.txt")), "cat two\n");
        }
    }
}

// A chooser's Failure ends the run where it was thrown, also one that keeps going, with its
// own message: the files before are in place, the file asked about and those after untouched.
TEST_F(ChooserTest, FailureOfTheChooserEndsTheRunAsItIs) {
    for (const bool keepGoing : {false, true}) {
        for (const char* leaf : {"a.txt", "b.txt", "c.txt"}) {
            WriteFile(Name(leaf), "cat\n");
        }
        log_.lines.clear();
        RecordingChooser chooser(log_, [](const FileToChoose& file) {
            if (file.index == 1) {
                throw Failure("Unable to ask");
            }
            return All(file);
        });
        ReplaceJob job = Job({"a.txt", "b.txt", "c.txt"}, chooser);
        job.keepGoing = keepGoing;
        try {
            RunBatch(job, log_);
            ADD_FAILURE() << "no failure";
        } catch (const FileFailure& failure) {
            ADD_FAILURE() << "named a file: " << failure.File();
        } catch (const Failure& failure) {
            EXPECT_STREQ(failure.what(), "Unable to ask");
        }
        EXPECT_EQ(log_.lines, (std::vector<std::string>{"cat->dog", FileLine(Name("a.txt"), 1)}));
        EXPECT_EQ(ReadFile(Name("a.txt")), "dog\r\n");
        EXPECT_EQ(ReadFile(Name("b.txt")), "cat\n");
        EXPECT_EQ(ReadFile(Name("c.txt")), "cat\n");
        EXPECT_EQ(ListFolder(dir_.path()).find("batchreplace"), std::string::npos);
    }
}

// A file that cannot be written fails before its chooser is asked: no answers for nothing.
TEST_F(ChooserTest, FileThatCannotBeWrittenFailsBeforeItIsAskedAbout) {
    WriteFile(Name("a.txt"), "cat\n");
    WriteFile(Name("b.txt"), "cat\n");
    ASSERT_EQ(::chmod(Name("a.txt").c_str(), 0444), 0);
    RecordingChooser chooser(log_, All);
    ReplaceJob job = Job({"a.txt", "b.txt"}, chooser);
    job.keepGoing = true;
    ASSERT_EQ(test::RunBatchFailure(job, log_), "");
    EXPECT_EQ(log_.lines[1], Name("a.txt") + " - Cannot create file " + Name("a.txt"));
    ASSERT_EQ(chooser.asked.size(), 1u);
    EXPECT_EQ(chooser.asked[0].name, Name("b.txt"));
}

TEST_F(ChooserTest, UndoOfAChosenRunPutsEveryFileBack) {
    WriteFile(Name("a.txt"), "cat cat cat\n");
    WriteFile(Name("b.txt"), "cat\n");
    WriteFile(Name("c.txt"), "cat and cat\n");
    WriteFile(Name("a.~tx"), "an older backup\n");
    const TempDir state;
    const std::string journal = state / "runs";
    const test::Snapshot before = test::TakeSnapshotWithMetadata(dir_.path());
    RecordingChooser chooser(log_, [](const FileToChoose& file) {
        return file.index == 1 ? Chosen({}) : Chosen({false, true});
    });
    ReplaceJob job = Job({"a.txt", "b.txt", "c.txt"}, chooser);
    job.makeBackup = true;
    job.journalFolder = journal;
    ASSERT_EQ(test::RunBatchFailure(job, log_), "");
    EXPECT_EQ(ReadFile(Name("a.txt")), "cat dog cat\r\n");
    EXPECT_EQ(ReadFile(Name("c.txt")), "cat and dog\r\n");
    log_.lines.clear();
    ASSERT_NO_THROW(UndoRun(UndoJob{journal, 0, false}, log_));
    EXPECT_EQ(log_.lines,
              (std::vector<std::string>{"Undo of run 1: cat->dog", Name("c.txt") + " - restored",
                                        Name("a.txt") + " - restored"}));
    const test::Snapshot after = test::TakeSnapshotWithMetadata(dir_.path());
    EXPECT_EQ(after, before) << test::Changes(before, after);
}

}  // namespace
}  // namespace br
