/*
 * Runs replace jobs on real files in a temporary folder and compares what is left on disk, what
 * was logged and how the run ended. A test writes its files, fills a ReplaceJob through Job(),
 * adjusts its switches and hands it to RunBatchFailure, which gives the message of the failure
 * that ended the run, or an empty string when it went through. Tests that need the exception's
 * type or the run's summary call RunBatch itself. Expected contents are compared byte for byte,
 * since line breaks, NUL bytes and the end-of-file mark 0x1A are part of what a rewrite must get
 * right.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "batchreplace/replace.h"
#include "engine/match/line_model.h"
#include "engine/text/text_file.h"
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

// Follows symbolic links, as stat() does; a test about the link itself has to call lstat(). The
// check is EXPECT because ASSERT cannot be used in a function that returns a value, so after a
// failure the caller goes on with a zeroed struct.
struct stat StatOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st;
}

// Sets only the files, the two texts and a single-byte charset; the other switches keep the
// defaults of ReplaceJob. Without further changes such a job rewrites files with CR LF line ends,
// makes no backup and also matches inside words.
ReplaceJob Job(std::vector<std::string> files, std::string find = "unit",
               std::string replace = "module") {
    ReplaceJob job;
    job.files = std::move(files);
    job.findText = std::move(find);
    job.replaceText = std::move(replace);
    job.charset = Charset::Windows1252;
    return job;
}

// GoogleTest builds a new fixture for each test, so no test sees another's files or log lines.
// Within one test the log keeps growing over several runs, which is why some tests look only at
// its last line and others use a log of their own for each run.
class BatchTest : public testing::Test {
  protected:
    TempDir dir;
    VectorLog log;
};

TEST_F(BatchTest, LogsTheHeaderAndOneLinePerFile) {
    // The search ignores case, so UNIT and both lower-case words count, which makes 3. Unit1 stays
    // because the digit belongs to the word and the job asks for whole words.
    WriteFile(dir / "a.pas", "Unit1 uses UNIT unit\r\nunit\r\n");
    WriteFile(dir / "b.pas", "nothing\r\n");
    ReplaceJob job = Job({dir / "a.pas", dir / "b.pas"});
    job.wholeWords = true;
    EXPECT_EQ(RunBatchFailure(job, log), "");
    EXPECT_EQ(log.lines,
              (std::vector<std::string>{"unit->module", dir / "a.pas" + " - 3 replacement(s)",
                                        dir / "b.pas" + " - 0 replacement(s)"}));
    EXPECT_EQ(ReadFile(dir / "a.pas"), "Unit1 uses module module\r\nmodule\r\n");
}

// The failure that ends a run names its file as listed, for the front ends to show; one of the
// run's own journal is no file's.
TEST_F(BatchTest, AFailureThatEndsTheRunNamesItsFile) {
    WriteFile(dir / "a.pas", "unit\n");
    WriteFile(dir / "long.pas", std::string(5000, 'x'));
    // The first entry is done before the run fails at long.pas, and the third is not reached. The
    // name in the exception therefore has to come from the entry that failed, not from the first
    // or last of the list.
    ReplaceJob job = Job({dir / "a.pas", dir / "long.pas", dir / "a.pas"});
    try {
        RunBatch(job, log);
        // Without this line a run that throws nothing would pass the test, since the checks stand
        // only in the handler.
        ADD_FAILURE() << "the run went through";
    } catch (const FileFailure& failure) {
        EXPECT_STREQ(failure.what(), "Line too long");
        EXPECT_EQ(failure.File(), dir / "long.pas");
    }

    // A regular file where the journal folder should be makes the run fail for a reason that has
    // nothing to do with a.pas. Handlers are tried in order, so a failure that carried a file name
    // would end in the first one and be reported there.
    WriteFile(dir / "runs", "a file, not a folder\n");
    job.files = {dir / "a.pas"};
    job.journalFolder = dir / "runs";
    try {
        RunBatch(job, log);
        ADD_FAILURE() << "the run went through";
    } catch (const FileFailure& failure) {
        ADD_FAILURE() << "named " << failure.File();
    } catch (const Failure& failure) {
        EXPECT_NE(std::string(failure.what()).find("Cannot create file"), std::string::npos);
    }
}

TEST_F(BatchTest, EmptyListAndEmptySearchTextChangeNothing) {
    // The header is logged even when the list is empty, and it shows an empty search text as
    // nothing before the arrow.
    EXPECT_EQ(RunBatchFailure(Job({}, "", "x"), log), "");
    EXPECT_EQ(log.lines, std::vector<std::string>{"->x"});

    WriteFile(dir / "a.pas", "text\n");
    // An empty search text matches nowhere, rather than at each position, so the file counts 0 and
    // is left as it is.
    EXPECT_EQ(RunBatchFailure(Job({dir / "a.pas"}, "", ""), log), "");
    EXPECT_EQ(log.lines.back(), dir / "a.pas" + " - 0 replacement(s)");
    EXPECT_EQ(ReadFile(dir / "a.pas"), "text\n");
}

TEST_F(BatchTest, FileWithoutReplacementKeepsBytesAndDate) {
    const std::string bytes = "uses unit1;\nunits\n";  // LF only: a rewrite would change them
    WriteFile(dir / "a.pas", bytes);
    // utimensat takes the access time first and the modification time second. A date far in the
    // past makes any write to the file show in st_mtim.
    const timespec old[2] = {{1000000, 0}, {1000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "a.pas").c_str(), old, 0), 0);

    ReplaceJob job = Job({dir / "a.pas"});
    job.wholeWords = true;
    // Backups are switched on to show that a file without a replacement gets none: the folder
    // still holds a.pas alone.
    job.makeBackup = true;
    EXPECT_EQ(RunBatchFailure(job, log), "");
    EXPECT_EQ(log.lines.back(), dir / "a.pas" + " - 0 replacement(s)");
    EXPECT_EQ(ReadFile(dir / "a.pas"), bytes);
    EXPECT_EQ(StatOf(dir / "a.pas").st_mtim.tv_sec, 1000000);
    EXPECT_EQ(ListFolder(dir.path()), "a.pas");
}

// Files only read keep their access time, whichever way they are read: as text in one set, by
// the UTF-16 mark's probe first, or by the binary probe of a walked file that is left out.
TEST_F(BatchTest, FilesOnlyReadKeepTheirAccessTime) {
    // The UTF-16 and binary samples are given with explicit lengths, 10 and 6 bytes, because a
    // string built from a plain literal would end at its first NUL byte.
    const struct {
        const char* what;
        Charset charset;
        std::string bytes;
        bool walked;
    } cases[] = {
        {"text", Charset::Utf8, "uses unit1;\n", false},
        {"auto", Charset::Auto, "uses unit1;\n", false},
        {"utf-16", Charset::Utf16, std::string("\xff\xfeu\0s\0e\0\n\0", 10), false},
        {"binary", Charset::Utf8, std::string("unit\0\x01", 6), true},
    };
    for (const auto& c : cases) {
        const std::string path = dir / "read.pas";
        WriteFile(path, c.bytes);
        // An access time before the change: relatime (the default) and strictatime bring it up
        // to date at the next read.
        const timespec old[2] = {{1000000, 0}, {.tv_sec = 0, .tv_nsec = UTIME_OMIT}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
        // The search text occurs in none of the samples, so no file is rewritten and the access
        // time can only change through reading.
        ReplaceJob job = Job({path}, "nowhere");
        job.charset = c.charset;
        if (c.walked) {
            // The flags go by position in the file list, so one entry is enough for a job with one
            // file.
            job.skipBinary = {true};
        }
        VectorLog runLog;
        EXPECT_EQ(RunBatchFailure(job, runLog), "") << c.what;
        EXPECT_EQ(StatOf(path).st_atim.tv_sec, 1000000) << c.what;  // before this test reads it
        EXPECT_EQ(ReadFile(path), c.bytes) << c.what;
    }
}

TEST_F(BatchTest, RewrittenFileHasCrLfEverywhereAndKeepsItsTail) {
    // LF, a lone CR and a missing last break all come out as CR LF. LF followed by CR is two
    // breaks, not one, so it gives an empty line. With an end-of-file mark the missing break is
    // added before the mark: "unit", 0x1A becomes "module", CR LF, 0x1A.
    const struct {
        std::string before;
        std::string after;
    } cases[] = {
        {"unit\nx\rlast unit", "module\r\nx\r\nlast module\r\n"},
        {"unit\r\n\r\n", "module\r\n\r\n"},
        {"a unit\r", "a module\r\n"},
        {"unit\n\r", "module\r\n\r\n"},
        {"unit\r\nend\x1a\0after\nend", "module\r\nend\r\n\x1a\0after\nend"},
        {"unit\x1a", "module\r\n\x1a"},
    };
    for (const auto& c : cases) {
        WriteFile(dir / "f.txt", c.before);
        EXPECT_EQ(RunBatchFailure(Job({dir / "f.txt"}), log), "");
        EXPECT_EQ(ReadFile(dir / "f.txt"), c.after) << testing::PrintToString(c.before);
    }
}

TEST_F(BatchTest, KeptLineEndsChangeOnlyTheReplacedBytes) {
    // With LineEnds::Keep nothing is added or converted: a last line without a break stays without
    // one, even before an end-of-file mark. In the sample with a NUL, 19 bytes become 21, just the
    // two by which "module" is longer than "unit", and the bytes after the mark are carried over.
    const struct {
        std::string before;
        std::string after;
    } cases[] = {
        {"unit\nx\nlast unit\n", "module\nx\nlast module\n"},  // LF
        {"unit\r\nx\r\n", "module\r\nx\r\n"},                  // CR LF
        {"unit\rx\r", "module\rx\r"},                          // lone CR
        {"unit\n\r\r\nunit\r", "module\n\r\r\nmodule\r"},      // mixed
        {"a\nlast unit", "a\nlast module"},                    // no last break
        {"unit", "module"},
        {std::string("unit\nend\x1a\0after\nend", 19),
         std::string("module\nend\x1a\0after\nend", 21)},
        {"unit\r\x1a", "module\r\x1a"},
    };
    for (const auto& c : cases) {
        WriteFile(dir / "f.txt", c.before);
        ReplaceJob job = Job({dir / "f.txt"});
        job.lineEnds = LineEnds::Keep;
        EXPECT_EQ(RunBatchFailure(job, log), "");
        EXPECT_EQ(ReadFile(dir / "f.txt"), c.after) << testing::PrintToString(c.before);
    }
}

// The whole-file rewrite must give what reading lines, rewriting each and writing them gives.
TEST_F(BatchTest, RewriteOfAFileEqualsRewriteOfItsLines) {
    // The fixed seed makes a round that fails come back at the next run of the test.
    std::mt19937 random(7);
    // The pieces are chosen to meet at awkward places: CR and LF alone or as a pair, both cases of
    // a two-byte UTF-8 letter, and the halves of that letter. Halves that land side by side form a
    // whole letter in UTF-8 but stay two characters in Windows-1252, so the charset changes what
    // matches.
    const std::string alphabet[] = {"ab", "AB",   "a",        "b",        " ",    "_",    "1", "\r",
                                    "\n", "\r\n", "\xc3\xa9", "\xc3\x89", "\xc3", "\xa9", "-"};
    const std::string finds[] = {"ab", "a", "b ", "\xc3\xa9", "\xa9", "_"};
    for (int round = 0; round < 400; ++round) {
        std::string text;
        // Gives 0 to 39 pieces, so an empty file is among the cases. At two bytes a piece the text
        // has at most 78 bytes and stays far from the length at which a line is refused.
        const int pieces = static_cast<int>(random() % 40);
        for (int i = 0; i < pieces; ++i) {
            text += alphabet[random() % std::size(alphabet)];
        }
        ReplaceJob job =
            Job({dir / "f.txt"}, finds[random() % std::size(finds)], random() % 2 ? "X" : "");
        job.wholeWords = random() % 2;
        job.charset = random() % 2 ? Charset::Utf8 : Charset::Windows1252;

        // This is the slow model the run is measured against: split the text, rewrite each line by
        // itself, add up the counts. RewriteLine gets the search text already in upper case, made
        // with the same charset as the job.
        std::vector<std::string> lines = SplitAtLineBreaks(text);
        int count = 0;
        for (std::string& line : lines) {
            RewrittenLine r = RewriteLine(line, UpperCase(job.findText, job.charset),
                                          job.replaceText, job.wholeWords, job.charset);
            line = r.text;
            count += r.count;
        }

        WriteFile(dir / "f.txt", text);
        VectorLog runLog;
        ASSERT_EQ(RunBatchFailure(job, runLog), "");
        EXPECT_EQ(runLog.lines.back(),
                  dir / "f.txt" + " - " + std::to_string(count) + " replacement(s)");
        // With no match the expected bytes are the original text, not the joined lines, because
        // joining would turn its mixed breaks into CR LF and a file without a replacement must not
        // be touched.
        EXPECT_EQ(ReadFile(dir / "f.txt"), count > 0 ? JoinLinesWithCrLf(lines) : text)
            << testing::PrintToString(text) << " find " << job.findText;
    }
}

TEST_F(BatchTest, BackupKeepsThePreviousVersionAndReplacesAnOldBackup) {
    WriteFile(dir / "unit1.pas", "unit\n");
    WriteFile(dir / "unit1.~pa", "an old backup");
    // chmod sets the exact bits whatever the umask is. Mode and date are both unusual here, so the
    // checks below can tell a kept value from one that a newly made file would get.
    ASSERT_EQ(::chmod((dir / "unit1.pas").c_str(), 0750), 0);
    const timespec old[2] = {{2000000, 0}, {2000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "unit1.pas").c_str(), old, 0), 0);

    ReplaceJob job = Job({dir / "unit1.pas"});
    job.makeBackup = true;
    EXPECT_EQ(RunBatchFailure(job, log), "");
    EXPECT_EQ(ReadFile(dir / "unit1.pas"), "module\r\n");
    EXPECT_EQ(ReadFile(dir / "unit1.~pa"), "unit\n");
    EXPECT_EQ(StatOf(dir / "unit1.~pa").st_mtim.tv_sec, 2000000);
    EXPECT_EQ(StatOf(dir / "unit1.~pa").st_mode & 07777, 0750u);
    EXPECT_EQ(StatOf(dir / "unit1.pas").st_mode & 07777, 0750u);  // a script stays executable
    // A link count of 1 shows that the new version and its backup do not share one file on disk;
    // if they did, a later write to one would change the other.
    EXPECT_EQ(StatOf(dir / "unit1.pas").st_nlink, 1u);
    EXPECT_EQ(ListFolder(dir.path()), "unit1.pas unit1.~pa");
}

TEST_F(BatchTest, RewrittenFileKeepsExtendedAttributes) {
    WriteFile(dir / "a.pas", "unit\n");
    // Support for user attributes depends on the file system that holds the temporary folder, so a
    // refusal here skips the test instead of failing it.
    if (::setxattr((dir / "a.pas").c_str(), "user.origin", "kept", 4, 0) != 0) {
        GTEST_SKIP() << "this file system has no user extended attributes";
    }
    EXPECT_EQ(RunBatchFailure(Job({dir / "a.pas"}), log), "");
    // The attribute is stored as 4 bytes without a terminator. The zeroed buffer supplies it, so
    // the value can be compared as a C string.
    char value[16] = {};
    EXPECT_EQ(::getxattr((dir / "a.pas").c_str(), "user.origin", value, sizeof value), 4);
    EXPECT_STREQ(value, "kept");
}

TEST_F(BatchTest, SymbolicLinkIsFollowedAndStaysALink) {
    ::mkdir((dir / "real").c_str(), 0700);
    WriteFile(dir / "real/x.pas", "unit\n");
    // The target is relative to the folder that holds the link, so it leads to real/x.pas whatever
    // the working directory is.
    ASSERT_EQ(::symlink("real/x.pas", (dir / "link.pas").c_str()), 0);

    ReplaceJob job = Job({dir / "link.pas"});
    job.makeBackup = true;
    EXPECT_EQ(RunBatchFailure(job, log), "");
    EXPECT_EQ(log.lines.back(), dir / "link.pas" + " - 1 replacement(s)");
    struct stat st {};
    ASSERT_EQ(::lstat((dir / "link.pas").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(ReadFile(dir / "real/x.pas"), "module\r\n");
    EXPECT_EQ(ReadFile(dir / "real/x.~pa"), "unit\n");
    // The backup lies beside the real file, under the real file's name. Nothing new appears next
    // to the link.
    EXPECT_EQ(ListFolder(dir.path()), "link.pas real");
}

TEST_F(BatchTest, FileWithTheLongestNameCanBeRewrittenWithBackup) {
    // A temporary or backup name made by appending to this one would pass the limit and be refused
    // by the system. The backup's name fits because ".~pa" is as long as ".pas".
    const std::string name = std::string(251, 'n') + ".pas";  // 255 bytes, the limit
    WriteFile(dir / name, "unit\n");
    ReplaceJob job = Job({dir / name});
    job.makeBackup = true;
    EXPECT_EQ(RunBatchFailure(job, log), "");
    EXPECT_EQ(ReadFile(dir / name), "module\r\n");
    EXPECT_EQ(ReadFile(dir / (std::string(251, 'n') + ".~pa")), "unit\n");
}

TEST_F(BatchTest, DryRunCountsButChangesNothing) {
    WriteFile(dir / "a.pas", "unit unit\n");
    ReplaceJob job = Job({dir / "a.pas"});
    job.makeBackup = true;
    job.dryRun = true;
    EXPECT_EQ(RunBatchFailure(job, log), "");
    EXPECT_EQ(log.lines.back(), dir / "a.pas" + " - 2 replacement(s)");
    EXPECT_EQ(ReadFile(dir / "a.pas"), "unit unit\n");
    EXPECT_EQ(ListFolder(dir.path()), "a.pas");
}

// The dry run logs what the real run then does, also where an earlier file of the run changes
// what a later one reads: the same file again, directly or through a link.
TEST_F(BatchTest, DryRunLogsWhatTheRealRunDoes) {
    // The line has 2000 + 6 + 2000 = 4006 bytes and is accepted at first. Replacing "unit" by 200
    // letters makes it 4202, which is too long when the same file is read again, so the dry run
    // has to foresee a failure that its own replacement causes.
    const std::string longLine = std::string(2000, 'a') + " unit " + std::string(2000, 'b');
    const struct {
        const char* what;
        std::vector<std::string> files;
        std::string replace;
        bool backup;
    } cases[] = {
        {"listed twice", {"a.pas", "a.pas"}, "unit unit", false},
        {"three times", {"a.pas", "./a.pas", "b.pas", "a.pas"}, "unit unit", false},
        {"through a link", {"a.pas", "link.pas"}, "unit unit", false},
        {"a hard link stays on the previous version", {"a.pas", "hard.pas"}, "unit unit", false},
        {"grown too long the second time", {"long.pas", "long.pas"}, std::string(200, 'u'), false},
        {"twice with backup", {"a.pas", "a.pas"}, "unit unit", true},
        {"replaced by nothing", {"a.pas", "a.pas"}, "", false},
    };
    for (const auto& c : cases) {
        // Puts the folder back to the same start for each case. The links are removed first
        // because link() and symlink() fail on a name that exists; in the first round there is
        // nothing to remove, so the results of unlink() are ignored.
        const auto setUp = [&] {
            WriteFile(dir / "a.pas", "unit x unit\n");
            WriteFile(dir / "b.pas", "unit\n");
            WriteFile(dir / "long.pas", longLine + "\n");
            ::unlink((dir / "hard.pas").c_str());
            ::unlink((dir / "link.pas").c_str());
            ::unlink((dir / "a.~pa").c_str());
            ASSERT_EQ(::link((dir / "a.pas").c_str(), (dir / "hard.pas").c_str()), 0);
            ASSERT_EQ(::symlink("a.pas", (dir / "link.pas").c_str()), 0);
        };
        ReplaceJob job = Job({}, "unit", c.replace);
        for (const std::string& f : c.files) {
            job.files.push_back(dir / f);
        }
        job.makeBackup = c.backup;
        // With keepGoing a file's failure becomes a log line and the run goes on, so
        // RunBatchFailure still returns an empty string and the two logs can be compared to the
        // end.
        job.keepGoing = true;
        setUp();
        // The dry run has to come first. The snapshot proves that it changed nothing, so the real
        // run starts from the same files without another setUp(). For "listed twice" both must log
        // 2 and then 4, as the first pass turns each "unit" into two.
        const test::Snapshot before = test::TakeSnapshot(dir.path());
        job.dryRun = true;
        VectorLog dry;
        EXPECT_EQ(RunBatchFailure(job, dry), "") << c.what;
        EXPECT_EQ(test::Changes(before, test::TakeSnapshot(dir.path())), "") << c.what;
        job.dryRun = false;
        VectorLog real;
        EXPECT_EQ(RunBatchFailure(job, real), "") << c.what;
        EXPECT_EQ(dry.lines, real.lines) << c.what;
    }
}

// Each failure stops the run at its file: the files before it are done and logged, that file
// and the ones after it are as they were, and no temporary file is left.
TEST_F(BatchTest, FailureStopsTheRunAtItsFile) {
    const std::string k4096(4096, 'x');
    // The last three cases reach the reader and are refused for their content: a line of 4100
    // bytes, 4096 CRs without any LF, and a NUL byte in the text. The long line and the NUL case
    // hold a match as well, which must not lead to a partly rewritten file.
    const struct {
        const char* what;
        std::string bytes;  // of the failing file "b.pas"
        bool missing;
        std::string message;
    } cases[] = {
        {"missing", "", true, "Cannot open file " + dir / "b.pas"},
        {"long line", "unit" + k4096, false, "Line too long"},
        {"lone CRs", std::string(4096, '\r'), false, "Line too long"},
        {"NUL", std::string("unit\0", 5), false, "List index out of bounds"},
    };
    for (const auto& c : cases) {
        // All three files are written anew for each case, since the case before has already turned
        // a.pas into "module".
        WriteFile(dir / "a.pas", "unit\n");
        if (c.missing) {
            ::unlink((dir / "b.pas").c_str());
        } else {
            WriteFile(dir / "b.pas", c.bytes);
        }
        WriteFile(dir / "c.pas", "unit\n");
        VectorLog runLog;
        EXPECT_EQ(RunBatchFailure(Job({dir / "a.pas", dir / "b.pas", dir / "c.pas"}), runLog),
                  c.message)
            << c.what;
        EXPECT_EQ(runLog.lines,
                  (std::vector<std::string>{"unit->module", dir / "a.pas" + " - 1 replacement(s)"}))
            << c.what;
        EXPECT_EQ(ReadFile(dir / "a.pas"), "module\r\n");
        EXPECT_EQ(ReadFile(dir / "c.pas"), "unit\n") << c.what;
        if (!c.missing) {
            EXPECT_EQ(ReadFile(dir / "b.pas"), c.bytes) << c.what;
        }
    }
    EXPECT_EQ(ListFolder(dir.path()), "a.pas b.pas c.pas");
}

// Files a walk found are left out when binary: a NUL byte in the first 8 KiB, whatever else
// the reader would have refused them for. Only those; any other failure stays one.
TEST_F(BatchTest, BinaryFilesAreLeftOutWhereTheJobSaysSo) {
    // Records the names that were left out, apart from the ordinary log lines, so the test can
    // check that a skipped file gets no line of its own there.
    class SkipLog : public VectorLog {
      public:
        void FileSkipped(std::string_view name, SkipReason reason) override {
            EXPECT_EQ(reason, SkipReason::Binary);
            skipped.emplace_back(name);
        }
        std::vector<std::string> skipped;
    };
    WriteFile(dir / "a.pas", "unit\n");
    WriteFile(dir / "nul.pas", std::string("unit\0", 5));
    WriteFile(dir / "long.pas", std::string(5000, 'x') + '\0');
    // The NUL sits at offset 4 + 8188 = 8192, the first byte after the 8 KiB that are probed. The
    // file therefore counts as text and fails later, when the reader meets the NUL.
    WriteFile(dir / "late.pas", "unit" + std::string(8188, '\n') + '\0');
    WriteFile(dir / "c.pas", "unit\n");
    // The dry run goes first because the real one rewrites a.pas and c.pas; after that they would
    // hold no match and the expected counts of 1 would be wrong.
    for (const bool dryRun : {true, false}) {
        ReplaceJob job = Job({dir / "a.pas", dir / "nul.pas", dir / "long.pas", dir / "c.pas",
                              dir / "nul.pas", dir / "late.pas"});
        job.dryRun = dryRun;
        job.keepGoing = true;
        // One flag for each list entry, in the same order. nul.pas is listed twice: its first
        // entry may be skipped, its second has false and so ends as a failure. With late.pas that
        // makes 2 skipped and 2 failed.
        job.skipBinary = {true, true, true, true, false, true};
        SkipLog runLog;
        const RunSummary summary = RunBatch(job, runLog);
        EXPECT_EQ(runLog.skipped, (std::vector<std::string>{dir / "nul.pas", dir / "long.pas"}));
        EXPECT_EQ(runLog.lines,
                  (std::vector<std::string>{"unit->module", dir / "a.pas" + " - 1 replacement(s)",
                                            dir / "c.pas" + " - 1 replacement(s)",
                                            dir / "nul.pas" + " - List index out of bounds",
                                            dir / "late.pas" + " - List index out of bounds"}));
        EXPECT_EQ(summary.skipped, 2u);
        EXPECT_EQ(summary.failed, 2u);
        EXPECT_EQ(ReadFile(dir / "nul.pas"), std::string("unit\0", 5));
    }
    EXPECT_EQ(ListFolder(dir.path()), "a.pas c.pas late.pas long.pas nul.pas");
}

// The reader's text ends at an end-of-file mark, but a NUL byte after it in the first 8 KiB
// still makes the file binary: every PNG has the mark at byte 6 of its signature.
TEST_F(BatchTest, ANulAfterAnEndOfFileMarkStillMakesAFileBinary) {
    class SkipLog : public VectorLog {
      public:
        void FileSkipped(std::string_view name, SkipReason) override { skipped.emplace_back(name); }
        std::vector<std::string> skipped;
    };
    // The length of 21 keeps the NUL bytes in the string. The word at the end would be a match,
    // but it lies after the mark and is not part of the text.
    const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR unit", 21);
    // Cases three and four differ by one byte: 5 + 8186 puts the NUL at offset 8191, the last that
    // is probed, and 5 + 8187 puts it at 8192.
    const struct {
        const char* what;
        std::string bytes;
        bool binary;
    } cases[] = {
        {"a PNG's signature", png, true},
        {"NUL right after the mark", std::string("unit\x1a\0", 6), true},
        {"NUL as the last of the first 8 KiB", "unit\x1a" + std::string(8186, '\n') + '\0', true},
        {"NUL as the first after them", "unit\x1a" + std::string(8187, '\n') + '\0', false},
        {"a mark and no NUL", "unit\x1a" + std::string(20000, '\n'), false},
    };
    for (const bool dryRun : {true, false}) {
        for (const auto& c : cases) {
            WriteFile(dir / "f.pas", c.bytes);
            ReplaceJob job = Job({dir / "f.pas"});
            job.dryRun = dryRun;
            job.skipBinary = {true};
            SkipLog runLog;
            const RunSummary summary = RunBatch(job, runLog);
            EXPECT_EQ(summary.skipped, c.binary ? 1u : 0u) << c.what;
            EXPECT_EQ(runLog.skipped.size(), c.binary ? 1u : 0u) << c.what;
            if (c.binary || dryRun) {
                EXPECT_EQ(ReadFile(dir / "f.pas"), c.bytes) << c.what;
            } else {
                // The text before the mark is rewritten; the mark and what follows stay.
                EXPECT_EQ(ReadFile(dir / "f.pas"), "module\r\n" + c.bytes.substr(4)) << c.what;
            }
        }
    }
}

TEST_F(BatchTest, OnlyRegularFilesAreRead) {
    ::mkdir((dir / "folder").c_str(), 0700);
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    // Opening a FIFO for reading normally waits for a writer, and /dev/zero has no end, so a run
    // that treated either as a plain file could hang here rather than fail.
    for (const std::string& name : {dir / "folder", dir / "fifo", std::string("/dev/zero")}) {
        EXPECT_EQ(RunBatchFailure(Job({name}), log), "Cannot open file " + name);
    }
}

TEST_F(BatchTest, ReadOnlyFileIsNeverRewritten) {
    for (const bool backup : {false, true}) {
        WriteFile(dir / "ro.pas", "unit\n");
        // Replacing a file by renaming a new one over it needs write permission on the folder
        // only, so the file's own read-only bits have to be honoured separately. The refusal must
        // also come without leaving a backup behind, as the listing shows.
        ASSERT_EQ(::chmod((dir / "ro.pas").c_str(), 0444), 0);
        ReplaceJob job = Job({dir / "ro.pas"});
        job.makeBackup = backup;
        EXPECT_EQ(RunBatchFailure(job, log), "Cannot create file " + dir / "ro.pas");
        EXPECT_EQ(ReadFile(dir / "ro.pas"), "unit\n");
        EXPECT_EQ(ListFolder(dir.path()), "ro.pas");
        ::unlink((dir / "ro.pas").c_str());
    }
}

TEST_F(BatchTest, BackupThatCannotBeMadeStopsBeforeTheFileChanges) {
    WriteFile(dir / "unit1.pas", "unit\n");
    ::mkdir((dir / "unit1.~pa").c_str(), 0700);  // a folder in the backup's place
    ReplaceJob job = Job({dir / "unit1.pas"});
    job.makeBackup = true;
    EXPECT_EQ(RunBatchFailure(job, log), "Cannot create backup " + dir / "unit1.~pa");
    // Only the header is there: the file whose backup failed gets no line.
    EXPECT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(ReadFile(dir / "unit1.pas"), "unit\n");
    EXPECT_EQ(ListFolder(dir.path()), "unit1.pas unit1.~pa");
}

// A backup never lands on a file of the run, listed before or after its file, nor on another
// file's backup. The run stops at the file whose backup it would be, before anything changes for
// it, and the dry run says the same.
TEST_F(BatchTest, BackupNeverLandsOnAFileOfTheRunOrAnotherBackup) {
    // The first link reaches the backup's place under another name, so comparing listed paths as
    // text would not find the clash. The second points to a file that does not exist yet; making
    // the backup new.~pa would bring it into being.
    ASSERT_EQ(::symlink("unit1.~pa", (dir / "link.pas").c_str()), 0);
    ASSERT_EQ(::symlink("new.~pa", (dir / "dangling.pas").c_str()), 0);
    const struct {
        std::vector<std::string> files;
        std::string message;  // empty: the run goes through
        std::size_t done;     // files logged before it stops
    } cases[] = {
        // Both would back up to unit1.~pa; the second would overwrite the first's backup.
        {{"unit1.pas", "unit1.pak"}, "Cannot create backup " + dir / "unit1.~pa", 1},
        // The backup would overwrite a file the run has just rewritten.
        {{"unit1.~pa", "unit1.pas"}, "Cannot create backup " + dir / "unit1.~pa", 1},
        // The backup would overwrite a file listed later, before the run reads it.
        {{"unit1.pas", "unit1.~pa"}, "Cannot create backup " + dir / "unit1.~pa", 0},
        {{"unit1.pas", "link.pas"}, "Cannot create backup " + dir / "unit1.~pa", 0},
        {{"new.pas", "dangling.pas"}, "Cannot create backup " + dir / "new.~pa", 0},
        // The same file twice: its second backup would replace the first version.
        {{"unit1.pas", "./unit1.pas"}, "Cannot create backup " + dir / "./unit1.~pa", 1},
        // A file left untouched made no backup, so the name is free.
        {{"plain.pas", "plain.pak"}, "", 2},
    };
    for (const auto& c : cases) {
        for (const bool dryRun : {true, false}) {
            // Restores the files for each run, as a real run before may have changed them. new.~pa
            // is removed so that dangling.pas leads nowhere again.
            for (const char* name : {"unit1.pas", "unit1.pak", "unit1.~pa", "new.pas"}) {
                WriteFile(dir / name, "unit\n");
            }
            ::unlink((dir / "new.~pa").c_str());
            WriteFile(dir / "plain.pas", "nothing\n");
            WriteFile(dir / "plain.pak", "unit\n");
            // The replacement holds the search text, so a file listed twice is rewritten twice.
            ReplaceJob job = Job({}, "unit", "unit_");
            for (const std::string& f : c.files) {
                job.files.push_back(dir / f);
            }
            job.makeBackup = true;
            job.dryRun = dryRun;
            const std::string what = c.files[0] + " " + c.files[1] + (dryRun ? " dry" : "");
            VectorLog runLog;
            EXPECT_EQ(RunBatchFailure(job, runLog), c.message) << what;
            // The extra line is the header, which is logged before the first file.
            EXPECT_EQ(runLog.lines.size(), c.done + 1) << what;
            if (!c.message.empty() && c.files[1] != "dangling.pas") {
                // "./unit1.pas" is the first file again, so a real run has already rewritten it
                // once when its second entry is refused. In the other cases that stop, the second
                // file must still hold its old text.
                const bool secondDone = !dryRun && c.files[1] == "./unit1.pas";
                EXPECT_EQ(ReadFile(dir / c.files[1]), secondDone ? "unit_\r\n" : "unit\n") << what;
            }
            if (c.done == 0) {
                EXPECT_EQ(ReadFile(dir / c.files[0]), "unit\n") << what;
                EXPECT_EQ(ReadFile(dir / "unit1.~pa"), "unit\n") << what;
                EXPECT_FALSE(Exists(dir / "new.~pa")) << what;
            }
        }
    }
}

TEST_F(BatchTest, FolderThatCannotBeWrittenLeavesTheFileAlone) {
    ::mkdir((dir / "locked").c_str(), 0700);
    WriteFile(dir / "locked/a.pas", "unit\n");
    // Mode 0500 lets the file be found and read but no entry be added or replaced in the folder.
    // It is set after the file is written, since creating the file needs the permission it takes
    // away.
    ASSERT_EQ(::chmod((dir / "locked").c_str(), 0500), 0);
    if (::access((dir / "locked").c_str(), W_OK) == 0) {
        GTEST_SKIP() << "permission bits do not bind this user (root)";
    }
    // a.pas itself can be written, so this also shows that the run does not fall back to
    // overwriting the file in place.
    EXPECT_EQ(RunBatchFailure(Job({dir / "locked/a.pas"}), log),
              "Cannot create file " + dir / "locked/a.pas");
    EXPECT_EQ(ReadFile(dir / "locked/a.pas"), "unit\n");
}

TEST_F(BatchTest, LogThatRefusesALineStopsTheRunAfterTheFileIsDone) {
    WriteFile(dir / "a.pas", "unit\n");
    WriteFile(dir / "b.pas", "unit\n");
    // A file's line is logged after its new version is in place. The refused line therefore
    // belongs to a.pas, which is already rewritten, and the run ends before it changes b.pas.
    VectorLog small(1);  // takes the header only
    EXPECT_EQ(RunBatchFailure(Job({dir / "a.pas", dir / "b.pas"}), small),
              "Unable to insert a line");
    EXPECT_EQ(ReadFile(dir / "a.pas"), "module\r\n");
    EXPECT_EQ(ReadFile(dir / "b.pas"), "unit\n");
}

}  // namespace
}  // namespace br
