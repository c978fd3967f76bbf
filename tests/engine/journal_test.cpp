// Undo of whole runs on real files: the journal a run keeps, and the undo that takes the run back
// byte for byte and with every file's metadata, or refuses before it changes anything.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "batchreplace/replace.h"
#include "engine/base/folder_list.h"
#include "engine/base/unique_fd.h"
#include "engine/journal/journal_format.h"
#include "engine/journal/journal_store.h"
#include "tests/support/journalled_files_test.h"
#include "tests/support/mounts.h"
#include "tests/support/scoped_env.h"
#include "tests/support/snapshot.h"
#include "tests/support/temp_dir.h"
#include "tests/support/vector_log.h"

namespace br {
namespace {

using test::Exists;
using test::ReadFile;
using test::ScopedEnv;
using test::Snapshot;
using test::TakeSnapshotWithMetadata;
using test::TempDir;
using test::UndoFailure;
using test::VectorLog;
using test::WriteFile;

// A file as a user left it: its own permission bits, an extended attribute where the file
// system has them, and a modification time long past, so that a file written anew shows.
void WriteOldFile(const std::string& path, const std::string& bytes, mode_t mode) {
    WriteFile(path, bytes);
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    (void)::setxattr(path.c_str(), "user.origin", path.data(), path.size(), 0);
    const timespec times[2] = {{1'000'000'000, 123}, {1'000'000'000, 456'789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

class UndoTest : public test::JournalledFilesTest {
  protected:
    // runs runs over a.pas, each of them journalled and each turning it from x to y or back.
    void RunOverOneFile(int runs) {
        WriteOldFile(Name("a.pas"), "x\n", 0644);
        for (int run = 0; run < runs; ++run) {
            ASSERT_EQ(test::RunBatchFailure(
                          Job({"a.pas"}, run % 2 ? "y" : "x", run % 2 ? "x" : "y"), log),
                      "");
        }
    }
};

struct UndoCase {
    const char* name;
    bool backup;
    bool olderBackup;
};

class UndoCases : public UndoTest, public testing::WithParamInterface<UndoCase> {};

// Every file and backup comes back as it was, with its metadata, the newest file first; a
// backup the run made goes, an older backup it replaced comes back.
TEST_P(UndoCases, PutsEveryFileAndBackupBackAsItWas) {
    const UndoCase c = GetParam();
    WriteOldFile(Name("a.pas"), "alpha one\r\n", 0640);
    WriteOldFile(Name("b.pas"), "two alpha\nthree\n", 0604);
    WriteOldFile(Name("c.pas"), "no match\n", 0644);
    // Bytes after an end-of-file mark are part of the version kept.
    WriteOldFile(Name("d.pas"), std::string("alpha\n\x1a after the mark\n"), 0644);
    if (c.olderBackup) {
        WriteOldFile(Name("a.~pa"), "an older backup\n", 0600);
    }
    ASSERT_EQ(::symlink("b.pas", Name("link.pas").c_str()), 0);
    const Snapshot before = TakeSnapshotWithMetadata(files);

    ReplaceJob job = Job({"a.pas", "link.pas", "c.pas", "d.pas"});
    job.makeBackup = c.backup;
    ASSERT_EQ(test::RunBatchFailure(job, log), "");
    ASSERT_EQ(ReadFile(Name("a.pas")), "omega one\r\n");
    ASSERT_EQ(ReadFile(Name("b.pas")), "two omega\r\nthree\r\n");

    log.lines.clear();
    ASSERT_EQ(UndoFailure(Undo(), log), "");
    EXPECT_EQ(log.lines, (std::vector<std::string>{
                             "Undo of run 1: alpha->omega", Name("d.pas") + " - restored",
                             Name("link.pas") + " - restored", Name("a.pas") + " - restored"}));
    const Snapshot after = TakeSnapshotWithMetadata(files);
    EXPECT_EQ(after, before) << test::Changes(before, after);

    const std::vector<RunInfo> runs = ListRuns(journal);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_TRUE(runs[0].undone);
    EXPECT_EQ(UndoFailure(Undo(), log), "No run to undo");
    EXPECT_EQ(UndoFailure(Undo(1), log), "Run 1 is already undone");
}

INSTANTIATE_TEST_SUITE_P(, UndoCases,
                         testing::Values(UndoCase{"WithoutBackup", false, false},
                                         UndoCase{"WithBackup", true, false},
                                         UndoCase{"WithBackupOverAnOlderOne", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Where the journal is on another file system it keeps copies; they come back the same.
TEST_F(UndoTest, JournalOnAnotherFileSystemKeepsCopies) {
    if (!test::PrivateMounts()) {
        GTEST_SKIP() << "needs mounts of its own (root)";
    }
    ASSERT_EQ(::mkdir((dir / "state").c_str(), 0700), 0);
    const test::Mount other = test::Mount::Tmpfs(dir / "state", "size=4m");
    WriteOldFile(Name("a.pas"), "alpha one\r\n", 0640);
    WriteOldFile(Name("a.~pa"), "an older backup\n", 0600);
    const Snapshot before = TakeSnapshotWithMetadata(files);

    ReplaceJob job = Job({"a.pas"});
    job.makeBackup = true;
    ASSERT_EQ(test::RunBatchFailure(job, log), "");
    struct stat kept {};
    ASSERT_EQ(::stat(PreviousFile(RunFolder(journal, 1), 1).c_str(), &kept), 0);
    EXPECT_EQ(kept.st_nlink, 1u) << "a copy, not a link";
    ASSERT_EQ(UndoFailure(Undo(), log), "");
    const Snapshot after = TakeSnapshotWithMetadata(files);
    EXPECT_EQ(after, before) << test::Changes(before, after);
}

// A file changed since the run is not touched, nor is any other: the undo names it and stops.
// With force it comes back too.
TEST_F(UndoTest, FileChangedSinceTheRunStopsTheUndoUnlessForced) {
    WriteOldFile(Name("a.pas"), "alpha one\n", 0644);
    WriteOldFile(Name("b.pas"), "alpha two\n", 0644);
    WriteOldFile(Name("c.pas"), "alpha three\n", 0644);
    const Snapshot before = TakeSnapshotWithMetadata(files);
    ReplaceJob job = Job({"a.pas", "b.pas", "c.pas"});
    job.makeBackup = true;
    ASSERT_EQ(test::RunBatchFailure(job, log), "");
    WriteFile(Name("b.pas"), "edited after the run\n");
    // A new file in the backup's place, as most editors save.
    ASSERT_EQ(::unlink(Name("c.~pa").c_str()), 0);
    WriteFile(Name("c.~pa"), "a backup edited too\n");
    const Snapshot edited = TakeSnapshotWithMetadata(files);

    EXPECT_EQ(UndoFailure(Undo(), log),
              "Changed since run 1: " + Name("c.~pa") + " " + Name("b.pas"));
    EXPECT_EQ(TakeSnapshotWithMetadata(files), edited);
    EXPECT_FALSE(ListRuns(journal)[0].undone);

    ASSERT_EQ(UndoFailure(Undo(0, true), log), "");
    EXPECT_EQ(TakeSnapshotWithMetadata(files), before);
}

// The version kept of a file whose backup was made is a link to the backup: a backup written
// in place (as an editor does with a file of several links) changes it too. That is seen.
TEST_F(UndoTest, BackupChangedInPlaceIsSeen) {
    WriteOldFile(Name("a.pas"), "alpha one\n", 0644);
    ReplaceJob job = Job({"a.pas"});
    job.makeBackup = true;
    ASSERT_EQ(test::RunBatchFailure(job, log), "");
    WriteFile(Name("a.~pa"), "written in place\n");
    const Snapshot edited = TakeSnapshotWithMetadata(files);
    EXPECT_EQ(UndoFailure(Undo(), log), "Changed since run 1: " + Name("a.~pa"));
    EXPECT_EQ(TakeSnapshotWithMetadata(files), edited);
}

// A folder the undo may not write fails it with the run's message, before anything changed.
TEST_F(UndoTest, ReadOnlyFolderFailsCleanly) {
    ASSERT_EQ(::mkdir(Name("ro").c_str(), 0755), 0);
    WriteOldFile(Name("a.pas"), "alpha one\n", 0644);
    WriteOldFile(Name("ro/b.pas"), "alpha two\n", 0644);
    ASSERT_EQ(test::RunBatchFailure(Job({"a.pas", "ro/b.pas"}), log), "");
    const Snapshot done = TakeSnapshotWithMetadata(files);
    {
        std::optional<test::Mount> readOnly;
        if (test::PrivateMounts()) {
            readOnly.emplace(test::Mount::ReadOnlyBind(Name("ro")));
        } else {
            ASSERT_EQ(::chmod(Name("ro").c_str(), 0555), 0);
        }
        EXPECT_EQ(UndoFailure(Undo(), log), "Cannot create file " + Name("ro/b.pas"));
        EXPECT_EQ(TakeSnapshotWithMetadata(files), done);
        ::chmod(Name("ro").c_str(), 0755);
    }
    EXPECT_EQ(UndoFailure(Undo(), log), "");
    EXPECT_EQ(ReadFile(Name("ro/b.pas")), "alpha two\n");
}

// Runs are undone newest first; an older run waits until the newer runs over its files are
// undone, unless forced.
TEST_F(UndoTest, TwoRunsAreUndoneInTurn) {
    WriteOldFile(Name("a.pas"), "alpha\n", 0644);
    WriteOldFile(Name("b.pas"), "beta\n", 0644);
    const Snapshot before = TakeSnapshotWithMetadata(files);
    ReplaceJob first = Job({"a.pas", "b.pas"}, "alpha", "beta");
    first.makeBackup = true;
    ASSERT_EQ(test::RunBatchFailure(first, log), "");
    const Snapshot afterFirst = TakeSnapshotWithMetadata(files);
    ReplaceJob second = Job({"a.pas", "b.pas"}, "beta", "gamma");
    second.makeBackup = true;
    ASSERT_EQ(test::RunBatchFailure(second, log), "");
    const Snapshot afterSecond = TakeSnapshotWithMetadata(files);

    EXPECT_EQ(UndoFailure(Undo(1), log), "Changed later by run 2: " + Name("a.pas"));
    EXPECT_EQ(TakeSnapshotWithMetadata(files), afterSecond);

    const std::vector<RunInfo> runs = ListRuns(journal);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].number, 2u);
    EXPECT_EQ(runs[0].findText, "beta");
    EXPECT_EQ(runs[0].replaceText, "gamma");
    EXPECT_EQ(runs[0].files, 2u);
    EXPECT_EQ(runs[1].number, 1u);
    EXPECT_EQ(runs[1].files, 1u);

    ASSERT_EQ(UndoFailure(Undo(), log), "");
    EXPECT_EQ(TakeSnapshotWithMetadata(files), afterFirst);
    ASSERT_EQ(UndoFailure(Undo(), log), "");
    EXPECT_EQ(TakeSnapshotWithMetadata(files), before);
    EXPECT_EQ(UndoFailure(Undo(), log), "No run to undo");
    EXPECT_EQ(UndoFailure(Undo(7), log), "No run 7");
}

// A stop asked for once the undo puts files back does not cut it short: it completes, as a
// stop halfway would leave a run that runs at once with it make the next undo refuse.
TEST_F(UndoTest, StopAskedWhileFilesArePutBackLetsTheUndoComplete) {
    for (const char* name : {"a.pas", "b.pas", "c.pas"}) {
        WriteOldFile(Name(name), "alpha\n", 0644);
    }
    WriteOldFile(Name("b.~pa"), "older backup\n", 0644);
    const Snapshot before = TakeSnapshotWithMetadata(files);
    ReplaceJob job = Job({"a.pas", "b.pas", "c.pas"});
    job.makeBackup = true;
    ASSERT_EQ(test::RunBatchFailure(job, log), "");

    // Asked to stop as the first file's line is logged.
    class StoppingLog : public VectorLog {
      public:
        void Restored(std::string_view name) override {
            VectorLog::Restored(name);
            stop.Request();
        }
        StopRequest stop;
    } stopping;
    UndoJob undo = Undo();
    undo.stop = &stopping.stop;
    EXPECT_TRUE(UndoRun(undo, stopping).undone);
    EXPECT_EQ(stopping.lines, (std::vector<std::string>{
                                  "Undo of run 1: alpha->omega", Name("c.pas") + " - restored",
                                  Name("b.pas") + " - restored", Name("a.pas") + " - restored"}));
    EXPECT_EQ(TakeSnapshotWithMetadata(files), before);
    EXPECT_TRUE(ListRuns(journal)[0].undone);
}

TEST_F(UndoTest, OlderRunForcedBeforeANewerOne) {
    WriteOldFile(Name("a.pas"), "alpha\n", 0644);
    const Snapshot before = TakeSnapshotWithMetadata(files);
    ASSERT_EQ(test::RunBatchFailure(Job({"a.pas"}, "alpha", "beta"), log), "");
    ASSERT_EQ(test::RunBatchFailure(Job({"a.pas"}, "beta", "gamma"), log), "");
    ASSERT_EQ(UndoFailure(Undo(1, true), log), "");
    EXPECT_EQ(TakeSnapshotWithMetadata(files), before);
    // The newer run's file is no longer what it wrote.
    EXPECT_EQ(UndoFailure(Undo(2), log), "Changed since run 2: " + Name("a.pas"));
}

// A journal that cannot be written stops the run before it changes anything, also a run that
// keeps going after failing files.
TEST_F(UndoTest, UnwritableJournalStopsTheRunBeforeAnyChange) {
    WriteOldFile(Name("a.pas"), "alpha\n", 0644);
    WriteFile(dir / "state", "a file where the folder should be");
    const Snapshot before = TakeSnapshotWithMetadata(files);
    for (const bool keepGoing : {false, true}) {
        ReplaceJob job = Job({"a.pas"});
        job.keepGoing = keepGoing;
        EXPECT_EQ(test::RunBatchFailure(job, log), "Cannot create file " + journal + "/1/journal");
        EXPECT_EQ(TakeSnapshotWithMetadata(files), before);
    }
}

// A journal that fills up part-way stops the run at the file it cannot keep: that file and the
// ones after it stay as they were, and the files before it can be undone.
TEST_F(UndoTest, JournalThatFillsUpStopsTheRunAtThatFile) {
    if (!test::PrivateMounts()) {
        GTEST_SKIP() << "needs mounts of its own (root)";
    }
    ASSERT_EQ(::mkdir((dir / "state").c_str(), 0700), 0);
    const test::Mount small = test::Mount::Tmpfs(dir / "state", "size=64k");
    std::string text;
    for (int line = 0; line < 200; ++line) {
        text += "alpha " + std::string(94, 'x') + "\n";
    }
    std::vector<std::string> names;
    for (int i = 0; i < 6; ++i) {
        names.push_back("f" + std::to_string(i) + ".pas");
        WriteOldFile(Name(names.back()), text, 0644);
    }
    const Snapshot before = TakeSnapshotWithMetadata(files);
    for (const bool keepGoing : {false, true}) {
        ReplaceJob job = Job(names);
        job.keepGoing = keepGoing;
        const std::string failure = test::RunBatchFailure(job, log);
        EXPECT_EQ(failure.rfind("Cannot create file " + journal + "/", 0), 0u) << failure;
        int done = 0;
        while (done < 6 && ReadFile(Name(names[done])).starts_with("omega")) {
            ++done;
        }
        EXPECT_GT(done, 0);
        EXPECT_LT(done, 6);
        for (int i = done; i < 6; ++i) {
            EXPECT_EQ(ReadFile(Name(names[i])), text) << names[i];
        }
        ASSERT_EQ(UndoFailure(Undo(), log), "");
        EXPECT_EQ(TakeSnapshotWithMetadata(files), before);
        KeepNewestRuns(journal, 1, 0);  // room again for the next round
        RemoveExpiredRuns(journal);
    }
}

// Only runs that change files keep a journal.
TEST_F(UndoTest, DryRunsAndRunsWithoutChangesKeepNone) {
    WriteOldFile(Name("a.pas"), "alpha\n", 0644);
    ReplaceJob dry = Job({"a.pas"});
    dry.dryRun = true;
    ASSERT_EQ(test::RunBatchFailure(dry, log), "");
    ASSERT_EQ(test::RunBatchFailure(Job({"a.pas"}, "nowhere", "x"), log), "");
    ReplaceJob none = Job({"a.pas"});
    none.journalFolder.clear();
    ASSERT_EQ(test::RunBatchFailure(none, log), "");
    EXPECT_EQ(ReadFile(Name("a.pas")), "omega\r\n");
    EXPECT_EQ(RunNumbers(journal), std::vector<std::uint64_t>{});
}

// A file that fails in a run that keeps going is not in its journal.
TEST_F(UndoTest, FailedFileOfARunThatKeepsGoingIsNotUndone) {
    WriteOldFile(Name("a.pas"), "alpha\n", 0644);
    WriteOldFile(Name("b.pas"), "alpha\n", 0444);  // read-only: the run refuses it
    WriteOldFile(Name("c.pas"), "alpha\n", 0644);
    ReplaceJob job = Job({"a.pas", "b.pas", "c.pas"});
    job.keepGoing = true;
    ASSERT_EQ(test::RunBatchFailure(job, log), "");
    EXPECT_EQ(ListRuns(journal)[0].files, 2u);
    log.lines.clear();
    ASSERT_EQ(UndoFailure(Undo(), log), "");
    EXPECT_EQ(log.lines, (std::vector<std::string>{"Undo of run 1: alpha->omega",
                                                   Name("c.pas") + " - restored",
                                                   Name("a.pas") + " - restored"}));
}

TEST(JournalFormat, ReadsBackWhatItWroteAndSkipsACutLine) {
    JournalHeader header;
    header.time = 1766437800;
    header.findText = "tab\there\\ and\r\nbreaks";
    header.replaceText = "";
    header.wholeWords = true;
    header.charset = Charset::Windows1252;
    header.lineEnds = LineEnds::Keep;
    JournalEntry first;
    first.number = 1;
    first.name = "odd\tname\n.pas";
    first.target = "/abs/odd\tname\n.pas";
    first.written = {{0x0123456789abcdefULL, 0xfedcba9876543210ULL}, 42};
    first.replaced = {{7, 8}, 0};
    first.previous = {KeptVersion::How::Link, 0640, 1000, 100, 1'000'000'000'456'789};
    first.backup = "/abs/odd.~pa";
    first.oldBackup = {KeptVersion::How::Copy, 0600, 0, 0, -5};
    JournalEntry second = first;
    second.number = 2;
    second.backup.clear();
    second.oldBackup = {};

    const std::string text = FormatHeader(header) + FormatEntry(first) + FormatEntry(second) +
                             FormatPlaced(1, 77) + FormatUndone(9);
    const std::optional<JournalText> read = ParseJournal(text + "file\t3\tcut sh");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->header, header);
    first.placed = true;
    first.placedMtimeNs = 77;
    EXPECT_EQ(read->entries, (std::vector<JournalEntry>{first, second}));
    EXPECT_TRUE(read->undone);

    EXPECT_FALSE(ParseJournal(FormatHeader(header).substr(0, 40)));
    EXPECT_FALSE(ParseJournal("not a journal\n"));
}

// Further pairs and modes are lines of their own after the options, in both directions: a
// journal without them (as every journal before them) reads as one pair in the default modes,
// and one with them keeps the four lines and the options an older reader requires first.
TEST(JournalFormat, PairsAndModesReadBackAndLeaveTheOlderHeaderAsItWas) {
    JournalHeader header;
    header.time = 1766437800;
    header.findText = "a";
    header.replaceText = "b";
    header.morePairs = {{"b", "a"}, {"tab\there", ""}};
    header.preserveCase = true;
    const std::string text = FormatHeader(header);
    EXPECT_EQ(text,
              "batchreplace journal 1\ntime\t1766437800\nfind\ta\nreplace\tb\n"
              "options\t- - utf-8 crlf\npair\tb\ta\npair\ttab\\there\t\nmodes\tpreserve-case\n");
    const std::optional<JournalText> read = ParseJournal(text);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->header, header);

    header.preserveCase = false;
    header.caseSensitive = true;
    header.morePairs.clear();
    const std::optional<JournalText> sensitive = ParseJournal(FormatHeader(header));
    ASSERT_TRUE(sensitive);
    EXPECT_EQ(sensitive->header, header);

    const std::optional<JournalText> older = ParseJournal(
        "batchreplace journal 1\ntime\t1\nfind\tunit\nreplace\tm\noptions\twhole-words - utf-8 "
        "crlf\n");
    ASSERT_TRUE(older);
    EXPECT_TRUE(older->header.morePairs.empty());
    EXPECT_FALSE(older->header.caseSensitive || older->header.preserveCase);
    EXPECT_FALSE(older->header.regex);
}

// A run with regular expressions says so among its modes, beside the others.
TEST(JournalFormat, RegexIsAModeOfItsOwn) {
    JournalHeader header;
    header.time = 1;
    header.findText = "unit(\\d)";
    header.replaceText = "m$1";
    header.regex = true;
    EXPECT_NE(FormatHeader(header).find("\nmodes\tregex\n"), std::string::npos);
    header.caseSensitive = true;
    const std::string text = FormatHeader(header);
    EXPECT_NE(text.find("\nmodes\tmatch-case regex\n"), std::string::npos) << text;
    const std::optional<JournalText> read = ParseJournal(text);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->header, header);
}

// Whole runs go, the oldest first: beyond the count, or once the newer ones fill the space.
TEST(JournalStore, KeepsTheNewestRunsByCountAndSpace) {
    const TempDir folder;
    const auto makeRun = [&](std::uint64_t number, std::size_t bytes) {
        const std::string run = RunFolder(folder.path(), number);
        ASSERT_EQ(::mkdir(run.c_str(), 0700), 0);
        WriteFile(JournalFile(run), "batchreplace journal 1\n");
        WriteFile(PreviousFile(run, 1), std::string(bytes, 'x'));
    };
    for (std::uint64_t run = 1; run <= 6; ++run) {
        makeRun(run, 1000);
    }
    makeRun(7, 200'000);
    ASSERT_EQ(::mkdir((folder / "not-a-run").c_str(), 0700), 0);

    KeepNewestRuns(folder.path(), 5, 1 << 30);
    EXPECT_EQ(RunNumbers(folder.path()), (std::vector<std::uint64_t>{3, 4, 5, 6, 7}));
    KeepNewestRuns(folder.path(), 5, 225'000);  // blocks of 4 KiB: 7 takes 200 KiB
    EXPECT_EQ(RunNumbers(folder.path()), (std::vector<std::uint64_t>{5, 6, 7}));
    // The newest run stays, whatever its size.
    KeepNewestRuns(folder.path(), 5, 1000);
    EXPECT_EQ(RunNumbers(folder.path()), (std::vector<std::uint64_t>{7}));
    // They were moved out of the way; their files go after the run that set them aside.
    EXPECT_EQ(test::ListFolder(folder.path()),
              ".expired-1 .expired-2 .expired-3 .expired-4 .expired-5 .expired-6 7 not-a-run");
    RemoveExpiredRuns(folder.path());
    EXPECT_EQ(test::ListFolder(folder.path()), "7 not-a-run");
}

// A run that ended recorded its size: later runs count that, not its files again (which took a
// look at every file of every kept run at each run's end); a run without one is counted by its
// files.
TEST(JournalStore, CountsARunByTheSizeItRecordedWhenItEnded) {
    const TempDir folder;
    for (std::uint64_t number = 1; number <= 3; ++number) {
        const std::string run = RunFolder(folder.path(), number);
        ASSERT_EQ(::mkdir(run.c_str(), 0700), 0);
        WriteFile(JournalFile(run), "batchreplace journal 1\n");
        WriteFile(PreviousFile(run, 1), std::string(100'000, 'x'));
        RecordRunSize(run);
    }
    // Run 3 grows after it recorded its size (as no ended run does): the record counts.
    WriteFile(PreviousFile(RunFolder(folder.path(), 3), 2), std::string(400'000, 'x'));
    KeepNewestRuns(folder.path(), 5, 350'000);
    EXPECT_EQ(RunNumbers(folder.path()), (std::vector<std::uint64_t>{1, 2, 3}));
    // Without its record, run 3 is counted by its files: 500 KB, and the older runs go.
    ASSERT_EQ(::unlink((RunFolder(folder.path(), 3) + "/size").c_str()), 0);
    KeepNewestRuns(folder.path(), 5, 350'000);
    EXPECT_EQ(RunNumbers(folder.path()), (std::vector<std::uint64_t>{3}));
}

// The twenty-first run makes the first go.
TEST_F(UndoTest, KeepsTwentyRuns) {
    ASSERT_NO_FATAL_FAILURE(RunOverOneFile(21));
    const std::vector<std::uint64_t> runs = RunNumbers(journal);
    ASSERT_EQ(runs.size(), 20u);
    EXPECT_EQ(runs.front(), 2u);
    EXPECT_EQ(runs.back(), 21u);
}

// The run that makes the oldest go sets it aside and leaves its removal to a process of its
// own, which holds no lock: an undo may start at once, and the run set aside goes without
// waiting for another run (which removed it beside its own flushes).
TEST_F(UndoTest, RunsSetAsideGoWithoutTheNextRun) {
    ASSERT_NO_FATAL_FAILURE(RunOverOneFile(21));
    const UniqueFd lock(::open((journal + "/lock").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(lock);
    EXPECT_EQ(::flock(lock.get(), LOCK_EX | LOCK_NB), 0) << "the runs' lock is held";
    const auto setAside = [&] {
        std::string names;
        for (const std::string& name : NamesIn(journal)) {
            names += name.starts_with(".expired-") ? name + " " : "";
        }
        return names;
    };
    for (int wait = 0; wait < 400 && !setAside().empty(); ++wait) {
        ::usleep(50'000);
    }
    EXPECT_EQ(setAside(), "");
    EXPECT_EQ(RunNumbers(journal).size(), 20u);
}

// A run records the disk space it kept as its files take it, counted as it kept them rather
// than by a look at each of them at its end.
TEST_F(UndoTest, RecordsTheSizeItsFilesTake) {
    std::vector<std::string> names;
    for (int i = 0; i < 30; ++i) {
        names.push_back(std::to_string(i) + ".pas");
        std::string text;
        for (int line = 0; line < 50 * i + 1; ++line) {
            text += "a line of alpha\n";
        }
        WriteOldFile(Name(names.back()), text, 0644);
    }
    ReplaceJob job = Job(names);
    job.makeBackup = true;
    ASSERT_EQ(test::RunBatchFailure(job, log), "");  // the backups, for the next run to keep
    job = Job(names, "omega", "alpha");
    job.makeBackup = true;
    ASSERT_EQ(test::RunBatchFailure(job, log), "");
    for (const std::uint64_t run : RunNumbers(journal)) {
        const std::string folder = RunFolder(journal, run);
        std::uint64_t bytes = 0;
        for (const std::string& name : NamesIn(folder)) {
            struct stat st {};
            ASSERT_EQ(::lstat((folder + "/" + name).c_str(), &st), 0);
            bytes += name == "size" ? 0 : static_cast<std::uint64_t>(st.st_blocks) * 512;
        }
        EXPECT_EQ(ReadFile(folder + "/size"), std::to_string(bytes)) << "run " << run;
    }
}

TEST(JournalFolder, FollowsXdgStateHomeElseTheHomeFolder) {
    const ScopedEnv home("HOME", "/home/someone");
    {
        const ScopedEnv state("XDG_STATE_HOME", "/somewhere/state");
        EXPECT_EQ(DefaultJournalFolder(), "/somewhere/state/batchreplace/runs");
    }
    const ScopedEnv state("XDG_STATE_HOME", "relative/is/ignored");
    EXPECT_EQ(DefaultJournalFolder(), "/home/someone/.local/state/batchreplace/runs");
}

}  // namespace
}  // namespace br
