#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include <string>
#include <vector>

#include "batchreplace/replace.h"
#include "engine/text/text_file.h"
#include "tests/support/temp_dir.h"

namespace br {
namespace {

using Lines = std::vector<std::string>;

// The reader takes a file a piece at a time; every way of cutting it gives the same result.
constexpr std::size_t kPieces[] = {kReadPiece, 1, 3, 4095};

std::vector<std::string> LinesOf(std::string_view bytes) {
    const Lines lines = SplitAtLineBreaks(CheckText(bytes).text);
    for (const std::size_t piece : kPieces) {
        EXPECT_EQ(SplitAtLineBreaks(CheckText(bytes, piece).text), lines) << "pieces of " << piece;
    }
    return lines;
}

std::string Failing(std::string_view bytes, bool noLimits = false) {
    std::string result;
    for (const std::size_t piece : kPieces) {
        std::string got = "(read)";
        try {
            CheckText(bytes, piece, noLimits);
        } catch (const Failure& failure) {
            got = failure.what();
        }
        if (result.empty()) {
            result = got;
        }
        EXPECT_EQ(got, result) << "pieces of " << piece;
    }
    return result;
}

TEST(TextReader, SplitsAtEveryKindOfLineBreak) {
    const struct {
        std::string bytes;
        Lines lines;
    } cases[] = {
        {"", {}},
        {"\r\n", {""}},
        {"\n", {""}},
        {"\r", {""}},
        {"a", {"a"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\nb", {"a", "b"}},
        {"a\rb\r", {"a", "b"}},
        {"a\n\rb", {"a", "", "b"}},  // LF then CR is two breaks
        {"a\r\r\nb", {"a", "", "b"}},
        {"\n\n", {"", ""}},
        {"tab\there\x01\x7f\xff", {"tab\there\x01\x7f\xff"}},
        // The text ends at the first end-of-file mark; the part of a line before it counts.
        {"a\r\nb\x1a"
         "c\r\n",
         {"a", "b"}},
        {"\x1a"
         "abc",
         {}},
        {"a\r\n\x1a\0\0", {"a"}},
        {"ok\x1a\x1a", {"ok"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LinesOf(c.bytes), c.lines) << testing::PrintToString(c.bytes);
    }
}

TEST(TextReader, KeepsTheBytesFromTheEndOfFileMarkAsTail) {
    const std::string bytes("a\nb\x1a\0tail\n", 10);
    const TextBytes text = CheckText(bytes);
    EXPECT_EQ(text.text, "a\nb");
    EXPECT_EQ(text.tail, std::string_view("\x1a\0tail\n", 7));
    EXPECT_TRUE(CheckText("abc").tail.empty());
}

TEST(TextReader, RefusesLongStretchesWithoutLineFeed) {
    const std::string k4095(4095, 'x');
    const struct {
        std::string bytes;
        const char* result;
    } cases[] = {
        {k4095, "(read)"},
        {k4095 + "x", "Line too long"},
        {k4095 + "\n", "(read)"},
        {"\n" + k4095 + "x", "Line too long"},
        // From the start of the file, the stretch begins with its first byte even when that is
        // an LF.
        {"\n" + k4095, "Line too long"},
        {"\n" + std::string(4094, 'x'), "(read)"},
        // The first byte of the stretch may be the LF that ends it.
        {std::string(4095, 'y') + "\n" + k4095, "(read)"},
        {"y\n" + std::string(4094, 'y') + "\n" + k4095 + "z", "Line too long"},
        // Lone carriage returns do not end a stretch.
        {std::string(2048, '\r') + std::string(2048, 'a'), "Line too long"},
        {std::string(2047, '\r') + std::string(2048, 'a'), "(read)"},
        // The stretch counts up to the end of the file, past an end-of-file mark.
        {"ab\x1a" + k4095, "Line too long"},
        // A NUL byte before any end-of-file mark, or too many lines.
        {std::string("a\0b", 3), "List index out of bounds"},
        {std::string("ab\x1a\0", 4), "(read)"},
        // Both rules broken: the stretch decides, wherever it lies.
        {std::string("\0\n", 2) + k4095 + "x", "Line too long"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Failing(c.bytes), c.result) << c.bytes.size() << " bytes";
    }
}

TEST(TextReader, AllowsAtMost16368Lines) {
    std::string lines;
    for (int i = 0; i < 16368; ++i) {
        lines += "l\r\n";
    }
    EXPECT_EQ(LinesOf(lines).size(), 16368u);
    EXPECT_EQ(Failing(lines + "x"), "List index out of bounds");
    EXPECT_EQ(Failing(lines + "\n"), "List index out of bounds");
    EXPECT_EQ(Failing(lines + "\x1a"
                              "more\r\nlines\r\n"),
              "(read)");
}

TEST(TextReader, WithoutLimitsOnlyANulByteOrAHugeTextRefusesAFile) {
    std::string lines;
    for (int i = 0; i < 40000; ++i) {
        lines += "l\n";
    }
    const std::string longLine(100000, 'x');
    const struct {
        std::string bytes;
        const char* result;
    } cases[] = {
        {lines, "(read)"},
        {lines + "x", "(read)"},
        {longLine, "(read)"},
        {"\n" + longLine + "\n" + longLine, "(read)"},
        {std::string("a\0b", 3), "List index out of bounds"},
        {lines + std::string("\0", 1) + longLine, "List index out of bounds"},
        {std::string("ab\x1a\0", 4) + longLine, "(read)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Failing(c.bytes, true), c.result) << c.bytes.size() << " bytes";
    }
    EXPECT_EQ(SplitAtLineBreaks(CheckText(lines, kReadPiece, true).text).size(), 40000u);
    // The text is held whole, so it may be of kMaxUnlimitedText bytes at most.
    std::string huge(kMaxUnlimitedText, 'x');
    EXPECT_EQ(CheckText(huge, kReadPiece, true).text.size(), kMaxUnlimitedText);
    huge += 'x';
    EXPECT_THROW(
        {
            try {
                CheckText(huge, kReadPiece, true);
            } catch (const Failure& failure) {
                EXPECT_STREQ(failure.what(), "File too large");
                throw;
            }
        },
        Failure);
}

TEST(TextWriter, EndsEveryLineWithCrLf) {
    EXPECT_EQ(JoinLinesWithCrLf({}), "");
    EXPECT_EQ(JoinLinesWithCrLf({""}), "\r\n");
    EXPECT_EQ(JoinLinesWithCrLf({"a", "b"}), "a\r\nb\r\n");

    std::string normalized;
    AppendWithCrLf(normalized, "a\nb\rc\r\nd\n\re");
    EXPECT_EQ(normalized, "a\r\nb\r\nc\r\nd\r\n\r\ne");
}

// The bytes this process has read so far, or -1 where the system does not tell.
long long BytesReadSoFar() {
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value) {
        if (key == "rchar:") {
            return value;
        }
    }
    return -1;
}

TEST(FileReader, RefusesAHugeFileAsSoonAsItsBytesDecide) {
    test::TempDir dir;
    const std::string path = dir / "sparse.bin";
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        const bool sized = ::ftruncate(fd, 4ll << 30) == 0;  // 4 GB of NUL, no line feed
        ::close(fd);
        if (!sized) {
            GTEST_SKIP() << "this file system cannot hold a sparse file of 4 GB";
        }
    }
    const long long before = BytesReadSoFar();
    FileReader reader;
    std::string failure;
    try {
        reader.Read(path, "sparse.bin");
    } catch (const Failure& f) {
        failure = f.what();
    }
    EXPECT_EQ(failure, "Line too long");
    if (before >= 0) {
        EXPECT_LE(BytesReadSoFar() - before, 1 << 20) << "the file was read further than needed";
    }
    // Without the limits its first NUL byte decides.
    const long long unlimitedBefore = BytesReadSoFar();
    FileReader unlimited(true);
    failure.clear();
    try {
        unlimited.Read(path, "sparse.bin");
    } catch (const Failure& f) {
        failure = f.what();
    }
    EXPECT_EQ(failure, "List index out of bounds");
    if (unlimitedBefore >= 0) {
        EXPECT_LE(BytesReadSoFar() - unlimitedBefore, 1 << 20)
            << "the file was read further than needed";
    }
}

// Reading a file to see whether it changes leaves it as it was, its access time too, where the
// file is ours: a run over a tree would otherwise write the inode of every file it reads.
TEST(FileReader, LeavesTheAccessTimeOfItsOwnFiles) {
    test::TempDir dir;
    const std::string path = dir / "read.txt";
    test::WriteFile(path, "alpha\n");
    // An access time before the change, which a file system mounted with relatime (the
    // default) or strictatime brings up to date at the next read.
    const timespec times[2] = {{.tv_sec = 1000000000, .tv_nsec = 0},
                               {.tv_sec = 0, .tv_nsec = UTIME_OMIT}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    FileReader reader;
    EXPECT_EQ(reader.Read(path, "read.txt").text, "alpha\n");
    reader.CloseFile();
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_atim.tv_sec, 1000000000);
}

TEST(FileReader, LeavesTheTailInTheFileAndCopiesItWhole) {
    test::TempDir dir;
    const std::string path = dir / "tail.txt";
    std::string tail = "\x1a";
    for (int i = 0; tail.size() < 3 * kReadPiece + 17; ++i) {
        tail += "tail line " + std::to_string(i) + (i % 3 == 0 ? "\r\n" : "\n");
    }
    test::WriteFile(path, "a\r\nb" + tail);
    FileReader reader;
    const TextBytes bytes = reader.Read(path, "tail.txt");
    EXPECT_EQ(bytes.text, "a\r\nb");
    EXPECT_TRUE(bytes.tail.empty());
    EXPECT_EQ(bytes.fileTail.size, tail.size());
    std::string copied;
    CopyTail(bytes, [&](std::string_view piece) { copied.append(piece); });
    EXPECT_EQ(copied, tail);
}

}  // namespace
}  // namespace br
