// Real failures in the middle of a run: a full disk, no inodes left, a file-size limit,
// read-only folders and files, immutable files, a backup name taken by a folder, files that
// vanish or cannot be read, another user's file in a sticky folder, a log that cannot be
// written. Each stops the run with its message; the files before it are done, it and the files
// after it are exactly as they were, and no temporary file is left.
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <ostream>

#include "tests/support/cli_run.h"
#include "tests/support/mounts.h"
#include "tests/support/snapshot.h"
#include "tests/support/temp_dir.h"
#include "tests/support/vector_log.h"

namespace br::test {
namespace {

namespace fs = std::filesystem;

// First line of the log of a run that turns "unit" into "module", printed before the line of any
// file. The tests that run in this process expect exactly two lines, this one and the one for
// a.pas: the file that fails gets no line, and its message comes back from RunBatchFailure
// instead.
constexpr const char* kHeader = "unit->module";

// The order of files matters: the expectations rest on a.pas being done before the failing file
// and c.pas coming after it.
ReplaceJob Job(std::vector<std::string> files, bool backup) {
    ReplaceJob job;
    job.files = std::move(files);
    job.findText = "unit";
    job.replaceText = "module";
    job.makeBackup = backup;
    job.charset = Charset::Utf8;
    return job;
}

// The name stands in the log just as the run was given it: the full path when the job is built
// here, the bare "a.pas" when the program is started inside the folder. The count is of places
// changed, so "unit a" gives 1.
std::string LogLine(const std::string& name, int count) {
    return name + " - " + std::to_string(count) + " replacement(s)";
}

// Names the two instances of a suite run over testing::Bool(), where true means with the backup.
// Google Test accepts only letters, digits and underscores here, and the names must differ within
// a suite.
std::string BackupLabel(const testing::TestParamInfo<bool>& info) {
    return info.param ? "WithBackup" : "WithoutBackup";
}

// Three files around the one that fails: a.pas before it (done), c.pas after it (untouched).
struct Batch {
    // Writes only the neighbours; the test makes the failing file itself. The folder is kept by
    // reference, so the TempDir must outlive the batch, and a tmpfs must be mounted on it first,
    // or the files would end up hidden beneath the mount.
    explicit Batch(const TempDir& dir, std::string failing)
        : dir(dir), failing(std::move(failing)) {
        WriteFile(dir / "a.pas", "unit a\n");
        WriteFile(dir / "c.pas", "unit c\n");
    }
    // Paths in the order of the run, with the failing one in the middle, so that both "done
    // before" and "untouched after" can be checked.
    std::vector<std::string> Files() const { return {dir / "a.pas", failing, dir / "c.pas"}; }
    // The folder after a run that stopped at the failing file: only a.pas done.
    Snapshot Expected(const Snapshot& before, bool backup) const {
        // Starting from the snapshot taken before the run makes the failing file, an earlier
        // backup of it and c.pas all count as "must not change". It has to be taken after the last
        // file is set up.
        Snapshot want = before;
        // The rewritten file ends its lines with CR LF although the old one had a bare LF, so
        // "unit a\n" (7 bytes) becomes "module a\r\n" (10 bytes). The backup keeps the old bytes,
        // LF included.
        want["a.pas"] = "module a\r\n";
        if (backup) {
            want["a.~pa"] = "unit a\n";
        }
        return want;
    }
    // A reference, not a copy: it is used again by Files().
    const TempDir& dir;
    std::string failing;
};

// The parameter says whether the run makes backups; the earlier big.~pa must survive either way.
class FullDisk : public testing::TestWithParam<bool> {};

TEST_P(FullDisk, StopsWithStreamWriteErrorAndKeepsTheFileAndItsBackup) {
    if (!PrivateMounts()) {
        GTEST_SKIP() << "a full disk needs a small tmpfs, which only root may mount";
    }
    TempDir dir;
    // Declared after dir, so it is destroyed before the temporary folder is.
    const Mount disk = Mount::Tmpfs(dir.path(), "size=1m");
    const Batch batch(dir, dir / "big.pas");
    std::string big;
    for (int i = 0; i < 16000; ++i) {
        // A line of 30 bytes grows to 43: six words gain 2 bytes each and the line end gains a CR.
        // 16,000 lines make 480,000 and 688,000 bytes.
        big += "unit unit unit unit unit unit\n";  // 480,000 bytes, 688,000 once rewritten
    }
    WriteFile(dir / "big.pas", big);
    WriteFile(dir / "big.~pa", "the backup of an earlier run\n");
    struct statvfs vfs {};
    ASSERT_EQ(::statvfs(dir.path().c_str(), &vfs), 0);
    // Guards the premise of the test. Of the 1,048,576 bytes, big.pas leaves at most 568,576, too
    // few for a second copy of 688,000 but plenty for the new a.pas. Were there room, the run
    // would succeed and the test would show nothing about a full disk.
    ASSERT_LT(vfs.f_bavail * vfs.f_frsize, 688000u) << "the disk must be too small";
    const Snapshot before = TakeSnapshot(dir.path());

    VectorLog log;
    // The message names no file when the batch runs in this process; the program puts the name in
    // front, as the file-size test below shows.
    EXPECT_EQ(RunBatchFailure(Job(batch.Files(), GetParam()), log), "Stream write error");
    EXPECT_EQ(log.lines, (std::vector<std::string>{kHeader, LogLine(dir / "a.pas", 1)}));
    EXPECT_EQ(Changes(batch.Expected(before, GetParam()), TakeSnapshot(dir.path())), "");
}

// The empty first argument leaves out the prefix of the suite's name.
INSTANTIATE_TEST_SUITE_P(, FullDisk, testing::Bool(), BackupLabel);

// With the backup on, the previous version keeps its inode as the backup, so the next file's
// temporary file finds no inode left.
TEST(NoInodesLeft, StopsWithCannotCreateFile) {
    if (!PrivateMounts()) {
        GTEST_SKIP() << "running out of inodes needs a small tmpfs, which only root may mount";
    }
    // The five inodes are used up like this: four are taken at the start, the new a.pas takes the
    // spare, and the old a.pas lives on as a.~pa. Nothing is free when b.pas has its turn. Without
    // a backup the old inode would be given back, which is why this test has no variant for that.
    TempDir dir;
    // The root folder, a.pas, b.pas, c.pas and one spare.
    const Mount disk = Mount::Tmpfs(dir.path(), "size=1m,nr_inodes=5");
    const Batch batch(dir, dir / "b.pas");
    WriteFile(dir / "b.pas", "unit b\n");
    const Snapshot before = TakeSnapshot(dir.path());

    VectorLog log;
    EXPECT_EQ(RunBatchFailure(Job(batch.Files(), true), log),
              "Cannot create file " + (dir / "b.pas"));
    EXPECT_EQ(log.lines, (std::vector<std::string>{kHeader, LogLine(dir / "a.pas", 1)}));
    EXPECT_EQ(Changes(batch.Expected(before, true), TakeSnapshot(dir.path())), "");
}

class ReadOnlyMount : public testing::TestWithParam<bool> {};

TEST_P(ReadOnlyMount, StopsWithCannotCreateFileAlsoForRoot) {
    if (!PrivateMounts()) {
        GTEST_SKIP() << "a read-only bind mount needs root";
    }
    TempDir dir;
    fs::create_directory(dir / "ro");
    WriteFile(dir / "ro/b.pas", "unit b\n");
    const Batch batch(dir, dir / "ro/b.pas");
    // The files and the snapshot come before the mount, since nothing can be written below "ro"
    // afterwards. The mount is still in place when the folder is compared at the end.
    const Snapshot before = TakeSnapshot(dir.path());
    const Mount readOnly = Mount::ReadOnlyBind(dir / "ro");

    VectorLog log;
    EXPECT_EQ(RunBatchFailure(Job(batch.Files(), GetParam()), log),
              "Cannot create file " + (dir / "ro/b.pas"));
    EXPECT_EQ(log.lines, (std::vector<std::string>{kHeader, LogLine(dir / "a.pas", 1)}));
    EXPECT_EQ(Changes(batch.Expected(before, GetParam()), TakeSnapshot(dir.path())), "");
}

INSTANTIATE_TEST_SUITE_P(, ReadOnlyMount, testing::Bool(), BackupLabel);

// Inode flags that even root must obey: an immutable file cannot change, an append-only file
// or folder only grows, so the file in it cannot be replaced.
struct FlagCase {
    // Becomes part of the test's name, so letters and digits only.
    const char* name;
    const char* flagged;  // within the folder
    // One of the FS_..._FL bits from linux/fs.h.
    int flag;
    bool backup;
    // Ends in a space because the path is appended to it directly.
    const char* message;  // followed by the file's or the backup's name
};

// Google Test finds this by argument-dependent lookup, so it must stay in the namespace of
// FlagCase. Without it a failure would print the raw bytes of the struct.
void PrintTo(const FlagCase& c, std::ostream* os) {
    *os << c.name;
}

class InodeFlagged : public testing::TestWithParam<FlagCase> {};

TEST_P(InodeFlagged, StopsWithItsMessageAlsoForRoot) {
    const FlagCase& c = GetParam();
    TempDir dir;
    fs::create_directory(dir / "sub");
    WriteFile(dir / "sub/b.pas", "unit b\n");
    WriteFile(dir / "sub/b.~pa", "an earlier backup\n");
    const Batch batch(dir, dir / "sub/b.pas");
    const Snapshot before = TakeSnapshot(dir.path());
    // Set last, because a flagged file or folder would refuse the writes above. Being declared
    // after dir, it is also destroyed before dir.
    const InodeFlag flag(dir / c.flagged, c.flag);
    if (!flag.active()) {
        GTEST_SKIP() << "the file system or the user cannot set the flag";
    }

    VectorLog log;
    // The message decides which path is expected: a failing backup is reported with the name of
    // the backup, the rest with the name of the file. Making one side a std::string compares the
    // text; two plain pointers would compare addresses.
    const std::string failing =
        c.message == std::string("Cannot create backup ") ? dir / "sub/b.~pa" : dir / "sub/b.pas";
    EXPECT_EQ(RunBatchFailure(Job(batch.Files(), c.backup), log), c.message + failing);
    EXPECT_EQ(log.lines, (std::vector<std::string>{kHeader, LogLine(dir / "a.pas", 1)}));
    EXPECT_EQ(Changes(batch.Expected(before, c.backup), TakeSnapshot(dir.path())), "");
}

// The append-only folder is the subtle case: new entries may be added to it, but none renamed or
// removed, so being able to create a temporary file there does not mean that b.pas can be
// replaced. The immutable old backup is tried only with backups on, as otherwise the run has no
// need to touch it.
INSTANTIATE_TEST_SUITE_P(
    , InodeFlagged,
    testing::Values(
        FlagCase{"ImmutableFile", "sub/b.pas", FS_IMMUTABLE_FL, false, "Cannot create file "},
        FlagCase{"ImmutableFileWithBackup", "sub/b.pas", FS_IMMUTABLE_FL, true,
                 "Cannot create file "},
        FlagCase{"AppendOnlyFile", "sub/b.pas", FS_APPEND_FL, false, "Cannot create file "},
        FlagCase{"AppendOnlyFileWithBackup", "sub/b.pas", FS_APPEND_FL, true,
                 "Cannot create file "},
        FlagCase{"AppendOnlyFolder", "sub", FS_APPEND_FL, false, "Cannot create file "},
        FlagCase{"AppendOnlyFolderWithBackup", "sub", FS_APPEND_FL, true, "Cannot create file "},
        // An earlier backup that cannot be replaced stops the run before the file changes.
        FlagCase{"ImmutableOldBackup", "sub/b.~pa", FS_IMMUTABLE_FL, true,
                 "Cannot create backup "}),
    [](const testing::TestParamInfo<FlagCase>& info) { return info.param.name; });

TEST(BackupNameIsAFolder, StopsWithCannotCreateBackupAndKeepsTheFolder) {
    TempDir dir;
    WriteFile(dir / "b.pas", "unit b\n");
    fs::create_directory(dir / "b.~pa");
    // A file inside keeps the folder from being removed by a plain rmdir, and from being replaced
    // by an empty one.
    WriteFile(dir / "b.~pa/keep.txt", "inside\n");
    const Batch batch(dir, dir / "b.pas");
    const Snapshot before = TakeSnapshot(dir.path());

    VectorLog log;
    EXPECT_EQ(RunBatchFailure(Job(batch.Files(), true), log),
              "Cannot create backup " + (dir / "b.~pa"));
    EXPECT_EQ(log.lines, (std::vector<std::string>{kHeader, LogLine(dir / "a.pas", 1)}));
    EXPECT_EQ(Changes(batch.Expected(before, true), TakeSnapshot(dir.path())), "");
}

// A limit on the size of files (ulimit -f) makes writing fail part-way, like a full disk.
TEST(FileSizeLimit, StopsWithStreamWriteErrorAndKeepsTheFile) {
    // Run as a separate program, because the limit holds for a whole process and would hit the
    // test's own writes too. The program gets bare names, which is why Batch with its full paths
    // is not used.
    TempDir dir;
    WriteFile(dir / "a.pas", "unit a\n");
    std::string big;
    for (int i = 0; i < 4000; ++i) {
        // A line of 15 bytes becomes 22 with the longer words and the CR LF, so 4,000 lines grow
        // from 60,000 to 88,000 bytes. The limit of 65,536 lies between the two: the old file is
        // within it, the new one crosses it part-way.
        big += "unit unit unit\n";  // 60,000 bytes, 96,000 once rewritten
    }
    WriteFile(dir / "big.pas", big);
    WriteFile(dir / "c.pas", "unit c\n");
    const Snapshot before = TakeSnapshot(dir.path());

    const CliResult r =
        RunCli({{"--find", "unit", "--replace", "module", "a.pas", "big.pas", "c.pas"},
                dir.path(),
                "",
                false,
                64 * 1024});
    // Passing the limit raises SIGXFSZ, which kills a process by default. The program has to
    // survive that signal for the write to fail with an error it can report.
    EXPECT_EQ(r.signal, 0) << "killed by signal " << r.signal;
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "big.pas: Stream write error.\n");
    EXPECT_EQ(r.out, "unit->module\na.pas - 1 replacement(s)\n");
    Snapshot want = before;
    want["a.pas"] = "module a\r\n";
    EXPECT_EQ(Changes(want, TakeSnapshot(dir.path())), "");
}

// A log that cannot be written stops the run at once, before the first file.
TEST(LogOnAFullDisk, StopsTheRunBeforeAnyFile) {
    TempDir dir;
    WriteFile(dir / "a.pas", "unit a\n");
    const Snapshot before = TakeSnapshot(dir.path());
    // Each write to /dev/full fails with "no space left". The header is the first thing written,
    // so it must really reach the device before a.pas is touched; left in a buffer until the end,
    // its failure would come too late.
    const pid_t pid = StartCli(
        {{"--find", "unit", "--replace", "module", "a.pas"}, dir.path(), "", false}, "/dev/full");
    int status = 0;
    // StartCli does not wait, so the folder may be compared only after this. The exit code has a
    // meaning only if the process ended by itself, hence WIFEXITED first.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
    EXPECT_EQ(Changes(before, TakeSnapshot(dir.path())), "");
}

// A log that changes the folder when a line arrives, the way another program might while the
// run goes on.
class MeddlingLog : public VectorLog {
  public:
    MeddlingLog(std::string trigger, std::function<void()> meddle)
        : trigger_(std::move(trigger)), meddle_(std::move(meddle)) {}
    void Append(std::string_view line) override {
        // Recorded before the change is made, so the trigger line is in the log whatever the
        // callback does. The callback runs within this call, and the whole line must match, not
        // just the file's name.
        VectorLog::Append(line);
        if (line == trigger_) {
            meddle_();
        }
    }

  private:
    std::string trigger_;
    std::function<void()> meddle_;
};

struct VanishCase {
    const char* name;
    // Gets the full path of b.pas, which still exists at that moment.
    std::function<void(const std::string& path)> change;
};

// Serves the same purpose as the one for FlagCase; a std::function has no readable form of its
// own.
void PrintTo(const VanishCase& c, std::ostream* os) {
    *os << c.name;
}

class FileVanishes : public testing::TestWithParam<VanishCase> {};

TEST_P(FileVanishes, DuringTheRunStopsWithCannotOpenFile) {
    TempDir dir;
    WriteFile(dir / "b.pas", "unit b\n");
    const Batch batch(dir, dir / "b.pas");
    // The callback below captures this by reference, so it has to be declared before the log and
    // outlive the run.
    const std::string b = dir / "b.pas";
    // b.pas changes once a.pas is done, after the run has been given its list.
    MeddlingLog log(LogLine(dir / "a.pas", 1), [&] { GetParam().change(b); });

    EXPECT_EQ(RunBatchFailure(Job(batch.Files(), true), log), "Cannot open file " + b);
    EXPECT_EQ(log.lines, (std::vector<std::string>{kHeader, LogLine(dir / "a.pas", 1)}));
    // Expected() is of no use here, because the change itself alters b.pas, differently in each
    // case. Instead the neighbours are checked one by one, and the sum of 0 shows that neither
    // b.pas nor c.pas got a backup.
    const Snapshot after = TakeSnapshot(dir.path());
    EXPECT_EQ(after.at("a.pas"), "module a\r\n");
    EXPECT_EQ(after.at("c.pas"), "unit c\n");
    EXPECT_EQ(after.count("b.~pa") + after.count("c.~pa"), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    , FileVanishes,
    testing::Values(VanishCase{"Deleted", [](const std::string& p) { fs::remove(p); }},
                    VanishCase{"ReplacedByAFolder",
                               [](const std::string& p) {
                                   fs::remove(p);
                                   fs::create_directory(p);
                               }},
                    VanishCase{"ReplacedByAFifo",
                               [](const std::string& p) {
                                   fs::remove(p);
                                   // Opening a FIFO for reading normally blocks until a writer
                                   // comes, and none does here, so a run that opened it that way
                                   // would hang rather than fail. The ASSERT leaves only this
                                   // lambda, not the test.
                                   ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0);
                               }},
                    VanishCase{"ReplacedByADanglingLink",
                               [](const std::string& p) {
                                   fs::remove(p);
                                   // The name exists but its target does not: "gone.pas" is looked
                                   // up beside the link, and opening it fails as for a missing
                                   // file.
                                   fs::create_symlink("gone.pas", p);
                               }}),
    [](const testing::TestParamInfo<VanishCase>& info) { return info.param.name; });

// Permission bits do not stop root, so as root these run the program as user nobody.
struct PermissionCase {
    const char* name;
    std::function<void(const TempDir& dir)> setUp;  // makes the failing file "b"
    // Options and names, relative to the folder. A "--backup" among them also decides what the
    // test expects to find afterwards.
    std::vector<std::string> args;
    // "Cannot open file" and "Cannot create file" already name the file, so they stand alone; a
    // failing backup names only the backup, so the program puts the file's name and a colon in
    // front.
    const char* message;  // on standard error, without its "."
    // Runs after everything was given to nobody; gives files back to root. Needs root.
    std::function<void(const TempDir& dir)> giveToRoot = nullptr;
};

void PrintTo(const PermissionCase& c, std::ostream* os) {
    *os << c.name;
}

class NoPermission : public testing::TestWithParam<PermissionCase> {};

// The order is fixed: make the files, give them all to nobody, give some back to root, then take
// the snapshot. Giving back any earlier would be undone by the loop that hands everything over.
TEST_P(NoPermission, StopsWithItsMessageAndChangesNothingElse) {
    const PermissionCase& c = GetParam();
    if (!NobodyCanRunCli()) {
        GTEST_SKIP() << "user nobody cannot reach " << CliPath();
    }
    TempDir dir;
    WriteFile(dir / "a.pas", "unit a\n");
    WriteFile(dir / "c.pas", "unit c\n");
    c.setUp(dir);
    if (::getuid() == 0) {
        ::chmod(dir.path().c_str(), 0755);
        // lchown changes a link itself rather than its target. The folder is not among its own
        // entries, so it is given away separately; nobody must own it to replace a.pas in it.
        for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
            ASSERT_EQ(::lchown(entry.path().c_str(), kNobody, kNogroup), 0);
        }
        ASSERT_EQ(::chown(dir.path().c_str(), kNobody, kNogroup), 0);
        if (c.giveToRoot) {
            c.giveToRoot(dir);
        }
    } else if (c.giveToRoot) {
        // Without root the remaining cases still work, since the ordinary user running the tests
        // is bound by the permission bits.
        GTEST_SKIP() << "only root can give a file to another user";
    }
    const Snapshot before = TakeSnapshot(dir.path());

    std::vector<std::string> args = {"--find", "unit", "--replace", "module"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CliResult r = RunCli({args, dir.path(), "", true});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, std::string(c.message) + ".\n");
    EXPECT_EQ(r.out, "unit->module\na.pas - 1 replacement(s)\n");
    Snapshot want = before;
    want["a.pas"] = "module a\r\n";
    // a.pas is finished before the failure, so its backup is expected even where the failing step
    // is the backup of b.pas.
    if (std::find(c.args.begin(), c.args.end(), "--backup") != c.args.end()) {
        want["a.~pa"] = "unit a\n";
    }
    EXPECT_EQ(Changes(want, TakeSnapshot(dir.path())), "");
}

void MakeFile(const std::string& path, mode_t mode) {
    WriteFile(path, "unit b\n");
    // Set after writing, so that modes such as 0200 or 0444 do not get in the way, and by chmod so
    // that the umask takes nothing off. A failed ASSERT returns from this helper only; its caller
    // goes on.
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

// A folder like /tmp: anyone may create files, but only a file's owner may replace it.
void MakeStickyFolder(const TempDir& d) {
    fs::create_directory(d / "tmp");
    // The leading 1 is the sticky bit. With it, a file may be renamed or removed only by its
    // owner, the folder's owner or root.
    ASSERT_EQ(::chmod((d / "tmp").c_str(), 01777), 0);
    MakeFile(d / "tmp/b.pas", 0666);
}

void MakeStickyFolderWithBackup(const TempDir& d) {
    MakeStickyFolder(d);
    WriteFile(d / "tmp/b.~pa", "an earlier backup\n");
}

// b.pas stays with nobody and could be replaced; only its backup is out of reach, so the run must
// stop at the backup.
void GiveStickyFolderAndBackupToRoot(const TempDir& d) {
    ASSERT_EQ(::chown((d / "tmp").c_str(), 0, 0), 0);
    ASSERT_EQ(::chown((d / "tmp/b.~pa").c_str(), 0, 0), 0);
}

// Both have to go to root, for owning either the folder or the file would be enough to replace it.
// The mode 0666 still lets nobody read and write b.pas, so it is the sticky bit alone that stops
// the run.
void GiveStickyFolderToRoot(const TempDir& d) {
    ASSERT_EQ(::chown((d / "tmp").c_str(), 0, 0), 0);
    ASSERT_EQ(::chown((d / "tmp/b.pas").c_str(), 0, 0), 0);
}

// In the read-only file case the folder is writable, so the system would allow a rename over
// b.pas; the expected message means that the program itself declines to replace a file it may not
// write.
INSTANTIATE_TEST_SUITE_P(
    , NoPermission,
    testing::Values(PermissionCase{"Unreadable",
                                   [](const TempDir& d) { MakeFile(d / "b.pas", 0200); },
                                   {"a.pas", "b.pas", "c.pas"},
                                   "Cannot open file b.pas"},
                    PermissionCase{"ReadOnlyFolder",
                                   [](const TempDir& d) {
                                       fs::create_directory(d / "ro");
                                       MakeFile(d / "ro/b.pas", 0644);
                                       // Closed last: an ordinary user could not create b.pas in
                                       // the folder once it is 0555.
                                       ASSERT_EQ(::chmod((d / "ro").c_str(), 0555), 0);
                                   },
                                   {"a.pas", "ro/b.pas", "c.pas"},
                                   "Cannot create file ro/b.pas"},
                    PermissionCase{"ReadOnlyFolderWithBackup",
                                   [](const TempDir& d) {
                                       fs::create_directory(d / "ro");
                                       MakeFile(d / "ro/b.pas", 0644);
                                       ASSERT_EQ(::chmod((d / "ro").c_str(), 0555), 0);
                                   },
                                   {"--backup", "a.pas", "ro/b.pas", "c.pas"},
                                   "Cannot create file ro/b.pas"},
                    PermissionCase{"ReadOnlyFileWithBackup",
                                   [](const TempDir& d) { MakeFile(d / "b.pas", 0444); },
                                   {"--backup", "a.pas", "b.pas", "c.pas"},
                                   "Cannot create file b.pas"},
                    PermissionCase{"UnreadableBackupFolder",
                                   [](const TempDir& d) {
                                       MakeFile(d / "b.pas", 0644);
                                       fs::create_directory(d / "b.~pa");
                                       // Mode 0 stops even the owner from looking inside, so the
                                       // program cannot list the folder, yet it must still report
                                       // it as a backup that cannot be made.
                                       ASSERT_EQ(::chmod((d / "b.~pa").c_str(), 0), 0);
                                   },
                                   {"--backup", "a.pas", "b.pas", "c.pas"},
                                   "b.pas: Cannot create backup b.~pa"},
                    PermissionCase{"AnotherUsersFileInAStickyFolder",
                                   MakeStickyFolder,
                                   {"a.pas", "tmp/b.pas", "c.pas"},
                                   "Cannot create file tmp/b.pas",
                                   GiveStickyFolderToRoot},
                    PermissionCase{"AnotherUsersFileInAStickyFolderWithBackup",
                                   MakeStickyFolder,
                                   {"--backup", "a.pas", "tmp/b.pas", "c.pas"},
                                   "Cannot create file tmp/b.pas",
                                   GiveStickyFolderToRoot},
                    PermissionCase{"AnotherUsersBackupInAStickyFolder",
                                   MakeStickyFolderWithBackup,
                                   {"--backup", "a.pas", "tmp/b.pas", "c.pas"},
                                   "tmp/b.pas: Cannot create backup tmp/b.~pa",
                                   GiveStickyFolderAndBackupToRoot}),
    [](const testing::TestParamInfo<PermissionCase>& info) { return info.param.name; });

}  // namespace
}  // namespace br::test
