// Hostile inputs through the command-line program: odd bytes, huge and long-lined files, other
// encodings, odd names, special files and very long lists. Each either works or stops with its
// message; nothing is lost and nothing hangs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "batchreplace/replace.h"
#include "tests/support/cli_run.h"
#include "tests/support/snapshot.h"
#include "tests/support/temp_dir.h"

namespace br::test {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kFindUnit = {"--find", "unit", "--replace", "module"};

std::vector<std::string> Args(std::vector<std::string> more) {
    std::vector<std::string> args = kFindUnit;
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

std::string Lines(std::size_t count, const std::string& line) {
    std::string out;
    out.reserve(count * line.size());
    for (std::size_t i = 0; i < count; ++i) {
        out += line;
    }
    return out;
}

struct ContentCase {
    const char* name;
    std::string bytes;
    std::string message;    // empty: the file is rewritten
    std::string rewritten;  // the file afterwards when rewritten
    std::vector<std::string> options = {};
};

void PrintTo(const ContentCase& c, std::ostream* os) {
    *os << c.name;
}

class HostileContent : public testing::TestWithParam<ContentCase> {};

// x.pas is the hostile file; after.pas, listed after it, shows whether the run went on.
TEST_P(HostileContent, WorksOrStopsWithItsMessage) {
    const ContentCase& c = GetParam();
    TempDir dir;
    WriteFile(dir / "x.pas", c.bytes);
    WriteFile(dir / "after.pas", "unit\n");
    std::vector<std::string> args = Args(c.options);
    args.insert(args.end(), {"--backup", "x.pas", "after.pas"});

    const CliResult r = RunCli({args, dir.path(), "", false});
    if (c.message.empty()) {
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(ReadFile(dir / "x.pas") == c.rewritten);
        EXPECT_TRUE(ReadFile(dir / "x.~pa") == c.bytes);
        EXPECT_EQ(ReadFile(dir / "after.pas"), "module\r\n");
    } else {
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, "x.pas: " + c.message + ".\n");
        EXPECT_EQ(r.out, "unit->module\n");
        EXPECT_TRUE(ReadFile(dir / "x.pas") == c.bytes);
        EXPECT_EQ(ReadFile(dir / "after.pas"), "unit\n");
        EXPECT_EQ(dir.path() + ": " + ListFolder(dir.path()), dir.path() + ": after.pas x.pas");
    }
}

const std::string kUtf16Le = std::string("\xff\xfeu\0n\0i\0t\0\r\0\n\0", 14);
const std::string kUtf16Be = std::string("\xfe\xff\0u\0n\0i\0t\0\r\0\n", 14);
const std::string kLine4095 = "unit" + std::string(4091, 'x');

INSTANTIATE_TEST_SUITE_P(
    , HostileContent,
    testing::Values(
        ContentCase{"NulByte", std::string("unit\0x\n", 7), "List index out of bounds", ""},
        // 4096 bytes with its line feed: the longest line the reader takes.
        ContentCase{"Line4096BytesWithItsBreak", kLine4095 + "\n", "",
                    "module" + std::string(4091, 'x') + "\r\n"},
        ContentCase{"Line4097BytesWithItsBreak", kLine4095 + "x\n", "Line too long", ""},
        // The rule holds from every line start, the empty second line's too: the 4095 bytes
        // after that line's break hold no line feed.
        ContentCase{"TwoEmptyLinesThenLine4096BytesWithItsBreak", "\n\n" + kLine4095 + "\n",
                    "Line too long", ""},
        ContentCase{"Line100000Bytes", "unit" + std::string(100000, 'y') + "\n", "Line too long",
                    ""},
        ContentCase{"Lines16368", Lines(16368, "unit\n"), "", Lines(16368, "module\r\n")},
        ContentCase{"Lines16369", Lines(16369, "unit\n"), "List index out of bounds", ""},
        ContentCase{"Utf16LittleEndian", kUtf16Le, "List index out of bounds", ""},
        ContentCase{"Utf16BigEndian", kUtf16Be, "List index out of bounds", ""},
        // Bytes that are no UTF-8 stay as they are, and occurrences beside them are found.
        ContentCase{
            "InvalidUtf8",
            "caf\xe9 unit \xff\xfe\n\xc3unit\xa9\n\xed\xa0\x80UNIT\xf4\x90\x80\x80\n",
            "",
            "caf\xe9 module \xff\xfe\r\n\xc3module\xa9\r\n\xed\xa0\x80module\xf4\x90\x80\x80\r\n",
            {"--encoding", "utf-8"}},
        ContentCase{"ControlBytes", "\x01unit\x7f\x1b[0m\t\x0c\n", "",
                    "\x01module\x7f\x1b[0m\t\x0c\r\n"}),
    [](const testing::TestParamInfo<ContentCase>& info) { return info.param.name; });

// 200 MB: as short lines far more than the reader's line limit; after an end-of-file mark it is
// kept byte for byte behind the rewritten text.
TEST(HugeFile, OfShortLinesIsRefusedUntouched) {
    TempDir dir;
    const std::string bytes = Lines(200 * 1000 * 10, "unit unit\n");
    WriteFile(dir / "x.pas", bytes);
    const CliResult r = RunCli({Args({"x.pas"}), dir.path(), "", false});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "x.pas: List index out of bounds.\n");
    EXPECT_TRUE(ReadFile(dir / "x.pas") == bytes);
    EXPECT_EQ(ListFolder(dir.path()), "x.pas");
}

// 4 GB without a line feed, as a sparse file: refused at its first stretch, never read whole.
TEST(HugeFile, WithoutALineFeedIsRefusedAtItsFirstStretch) {
    TempDir dir;
    {
        const int fd = ::open((dir / "x.pas").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        const bool sized = ::ftruncate(fd, 4ll << 30) == 0;
        ::close(fd);
        if (!sized) {
            GTEST_SKIP() << "this file system cannot hold a sparse file of 4 GB";
        }
    }
    const CliResult r = RunCli({Args({"x.pas"}), dir.path(), "", false});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "x.pas: Line too long.\n");
    // A generous bound: the file held whole would take 4 GB.
    EXPECT_LT(r.peakMemoryKiB, 256 << 10);
    EXPECT_EQ(ListFolder(dir.path()), "x.pas");
}

TEST(HugeFile, BehindAnEndOfFileMarkIsKeptAndNeverHeld) {
    TempDir dir;
    const auto tailOf = [] {
        return "\x1a" + Lines(2 * 1000 * 1000, "unit" + std::string(95, '.') + "\n");
    };
    // Gone before the run: the program starts as a copy of this process, whose memory counts
    // as the program's until it runs.
    WriteFile(dir / "x.pas", "unit\n" + tailOf());
    const CliResult r = RunCli({Args({"--backup", "x.pas"}), dir.path(), "", false});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The 200 MB after the mark are copied, never held: a generous bound below their size.
    EXPECT_LT(r.peakMemoryKiB, 100 << 10);
    EXPECT_EQ(r.out, "unit->module\nx.pas - 1 replacement(s)\n");
    const std::string tail = tailOf();
    const std::string got = ReadFile(dir / "x.pas");
    EXPECT_EQ(got.size(), 8 + tail.size());
    EXPECT_TRUE(got.compare(0, 8, "module\r\n") == 0 && got.compare(8, tail.size(), tail) == 0);
    EXPECT_EQ(ReadFile(dir / "x.~pa").size(), 5 + tail.size());
}

struct NameCase {
    const char* label;
    std::string name;
};

void PrintTo(const NameCase& c, std::ostream* os) {
    *os << c.label;
}

class HostileName : public testing::TestWithParam<NameCase> {};

TEST_P(HostileName, IsRewrittenWithItsBackupAndLoggedAsGiven) {
    const std::string& name = GetParam().name;
    TempDir dir;
    WriteFile(dir / name, "unit\n");
    const CliResult r = RunCli({Args({"--backup", "--", name}), dir.path(), "", false});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "unit->module\n" + name + " - 1 replacement(s)\n");
    EXPECT_EQ(ReadFile(dir / name), "module\r\n");
    EXPECT_EQ(ReadFile(dir / BackupNameFor(name)), "unit\n");
    EXPECT_EQ(TakeSnapshot(dir.path()).size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    , HostileName,
    testing::Values(NameCase{"Spaces", " with  spaces .pas"}, NameCase{"Newline", "new\nline.pas"},
                    NameCase{"LeadingDash", "-x.pas"}, NameCase{"LeadingDashes", "--find.pas"},
                    NameCase{"JustADash", "-"}, NameCase{"NotUtf8", "\xff\xfe\x80.p\xe9s"},
                    NameCase{"Backslash", "back\\slash.pas"}, NameCase{"Star", "*.pas"}),
    [](const testing::TestParamInfo<NameCase>& info) { return info.param.label; });

TEST(HostileNameWithoutDoubleDash, IsAUsageErrorThatTouchesNothing) {
    TempDir dir;
    WriteFile(dir / "-x.pas", "unit\n");
    const CliResult r = RunCli({Args({"-x.pas"}), dir.path(), "", false});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(ReadFile(dir / "-x.pas"), "unit\n");
}

// "x.~~~" is its own backup name: making the backup would keep nothing.
TEST(HostileNameWhoseBackupIsItself, StopsBeforeAnythingChanges) {
    TempDir dir;
    WriteFile(dir / "x.~~~", "unit\n");
    WriteFile(dir / "c.pas", "unit\n");
    ASSERT_EQ(BackupNameFor("x.~~~"), "x.~~~");
    const CliResult r = RunCli({Args({"--backup", "x.~~~", "c.pas"}), dir.path(), "", false});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "Cannot create backup x.~~~.\n");
    EXPECT_EQ(r.out, "unit->module\n");
    EXPECT_EQ(ReadFile(dir / "x.~~~"), "unit\n");
    EXPECT_EQ(ReadFile(dir / "c.pas"), "unit\n");
    EXPECT_EQ(ListFolder(dir.path()), "c.pas x.~~~");
}

// Without --null a list has one name a line, so a name with a line break cannot be listed: its
// parts are taken as names and the first that is missing stops the run.
TEST(HostileNameInAList, WithANewlineStopsAtItsFirstPart) {
    TempDir dir;
    WriteFile(dir / "new\nline.pas", "unit\n");
    WriteFile(dir / "list", "new\nline.pas\n");
    const CliResult r = RunCli({Args({"--files-from", "list"}), dir.path(), "", false});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "Cannot open file new.\n");
    EXPECT_EQ(ReadFile(dir / "new\nline.pas"), "unit\n");
}

// A list written with NUL separators (find -print0) but read without --null is one name holding
// NUL bytes. No file has such a name; it must not be taken for the file named by its first part.
TEST(HostileNameInAList, WithNulBytesIsRefusedNotTakenForAnotherFile) {
    TempDir dir;
    WriteFile(dir / "a.pas", "unit\n");
    WriteFile(dir / "b.pas", "unit\n");
    const std::string name("a.pas\0b.pas\0", 12);
    const CliResult r = RunCli({Args({"--files-from", "-"}), dir.path(), name + "\n", false});
    EXPECT_EQ(r.exitCode, 1);
    // The message is a C string: it shows the name up to its first NUL byte.
    EXPECT_EQ(r.err.rfind("Cannot open file a.pas", 0), 0u) << r.err;
    EXPECT_EQ(r.out, "unit->module\n");
    EXPECT_EQ(ReadFile(dir / "a.pas"), "unit\n");
    EXPECT_EQ(ReadFile(dir / "b.pas"), "unit\n");
}

// A folder given as the list is no list; running over nothing would look like success.
TEST(ListThatIsAFolder, StopsWithCannotOpenFile) {
    TempDir dir;
    fs::create_directory(dir / "src");
    WriteFile(dir / "src/a.pas", "unit\n");
    const CliResult r = RunCli({Args({"--files-from", "src"}), dir.path(), "", false});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "Cannot open file src.\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(ReadFile(dir / "src/a.pas"), "unit\n");
}

struct SpecialCase {
    const char* label;
    std::function<std::string(const TempDir&)> make;  // returns the name to list
};

void PrintTo(const SpecialCase& c, std::ostream* os) {
    *os << c.label;
}

class SpecialFile : public testing::TestWithParam<SpecialCase> {};

TEST_P(SpecialFile, InTheListStopsWithCannotOpenFileWithoutHanging) {
    TempDir dir;
    WriteFile(dir / "a.pas", "unit\n");
    WriteFile(dir / "c.pas", "unit\n");
    const std::string name = GetParam().make(dir);
    const CliResult r = RunCli({Args({"--backup", "a.pas", name, "c.pas"}), dir.path(), "", false});
    EXPECT_EQ(r.signal, 0) << "the program hung or crashed";
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "Cannot open file " + name + ".\n");
    EXPECT_EQ(r.out, "unit->module\na.pas - 1 replacement(s)\n");
    EXPECT_EQ(ReadFile(dir / "a.pas"), "module\r\n");
    EXPECT_EQ(ReadFile(dir / "c.pas"), "unit\n");
    EXPECT_FALSE(Exists(dir / "c.~pa"));
}

INSTANTIATE_TEST_SUITE_P(
    , SpecialFile,
    testing::Values(SpecialCase{"Fifo",
                                [](const TempDir& d) {
                                    ::mkfifo((d / "pipe.pas").c_str(), 0644);
                                    return std::string("pipe.pas");
                                }},
                    SpecialCase{"DevZero", [](const TempDir&) { return std::string("/dev/zero"); }},
                    SpecialCase{"DevNull", [](const TempDir&) { return std::string("/dev/null"); }},
                    SpecialCase{"LinkLoop",
                                [](const TempDir& d) {
                                    fs::create_symlink("loop.pas", d / "loop.pas");
                                    return std::string("loop.pas");
                                }}),
    [](const testing::TestParamInfo<SpecialCase>& info) { return info.param.label; });

// A folder among the names is walked in its place; what it holds besides regular files (pipes,
// links that loop, links to devices) is passed over without being opened.
TEST(SpecialFolder, IsWalkedPastItsSpecialFilesWithoutHanging) {
    TempDir dir;
    WriteFile(dir / "a.pas", "unit\n");
    fs::create_directory(dir / "sub.pas");
    WriteFile(dir / "sub.pas/b.pas", "unit\n");
    ASSERT_EQ(::mkfifo((dir / "sub.pas/pipe.pas").c_str(), 0644), 0);
    fs::create_symlink("loop.pas", dir / "sub.pas/loop.pas");
    fs::create_symlink("/dev/zero", dir / "sub.pas/zero.pas");
    fs::create_directory_symlink(".", dir / "sub.pas/self");
    const CliResult r = RunCli({Args({"--backup", "a.pas", "sub.pas"}), dir.path(), "", false});
    EXPECT_EQ(r.signal, 0) << "the program hung or crashed";
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "unit->module\na.pas - 1 replacement(s)\nsub.pas/b.pas - 1 replacement(s)\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ReadFile(dir / "sub.pas/b.pas"), "module\r\n");
}

// /proc/self/mem looks like an empty regular file, but reading it from its start fails: a real
// read error, which must stop the run with nothing written for that file.
TEST(ReadError, StopsWithCannotReadFile) {
    TempDir dir;
    WriteFile(dir / "a.pas", "unit\n");
    WriteFile(dir / "c.pas", "unit\n");
    const CliResult r =
        RunCli({Args({"--backup", "a.pas", "/proc/self/mem", "c.pas"}), dir.path(), "", false});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "Cannot read file /proc/self/mem.\n");
    EXPECT_EQ(r.out, "unit->module\na.pas - 1 replacement(s)\n");
    EXPECT_EQ(ReadFile(dir / "c.pas"), "unit\n");
    EXPECT_EQ(ListFolder(dir.path()), "a.pas a.~pa c.pas");
}

// 50,000 names, from a list file and from standard input: every file is read, the few with an
// occurrence are rewritten, and every one gets its log line in list order.
TEST(LongList, Of50000NamesIsWorkedThrough) {
    TempDir dir;
    fs::create_directory(dir / "src");
    std::string list;
    std::string log = "unit->module\n";
    for (int i = 0; i < 50000; ++i) {
        const std::string name = "src/f" + std::to_string(i) + ".pas";
        const bool hit = i % 5000 == 0;
        WriteFile(dir / name, hit ? "unit\n" : "nothing\n");
        list += name + "\n";
        log += name + (hit ? " - 1" : " - 0") + " replacement(s)\n";
    }
    WriteFile(dir / "list", list);
    for (const std::string& from : {std::string("list"), std::string("-")}) {
        const CliResult r = RunCli(
            {Args({"--backup", "--files-from", from}), dir.path(), from == "-" ? list : "", false});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(r.out == log) << "from " << from;
        EXPECT_EQ(ReadFile(dir / "src/f5000.pas"), "module\r\n");
        EXPECT_EQ(ReadFile(dir / "src/f5000.~pa"), "unit\n");
        EXPECT_EQ(ReadFile(dir / "src/f4999.pas"), "nothing\n");
        // The second run finds nothing left to replace.
        log = "unit->module\n";
        for (int i = 0; i < 50000; ++i) {
            log += "src/f" + std::to_string(i) + ".pas - 0 replacement(s)\n";
        }
    }
}

}  // namespace
}  // namespace br::test
