#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>

#include <string>
#include <vector>

#include "batchreplace/version.h"
#include "cli/options.h"
#include "tests/support/cli_folder_test.h"
#include "tests/support/cli_run.h"
#include "tests/support/eight_bit_locale.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace br {
namespace {

using test::CliResult;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

class CliTest : public test::CliFolderTest {};

TEST_F(CliTest, PrintsTheLogAndRewritesTheFiles) {
    WriteFile(dir / "a.pas", "Unit1 uses UNIT unit\n");
    WriteFile(dir / "b.pas", "none\n");
    const CliResult r = Run(
        {"--find", "unit", "--replace", "module", "--whole-words", "--backup", "a.pas", "b.pas"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "unit->module\na.pas - 2 replacement(s)\nb.pas - 0 replacement(s)\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ReadFile(dir / "a.pas"), "Unit1 uses module module\r\n");
    EXPECT_EQ(ReadFile(dir / "a.~pa"), "Unit1 uses UNIT unit\n");
}

TEST_F(CliTest, FailureKeepsEarlierLinesAndExitsWithOne) {
    WriteFile(dir / "a.pas", "unit\n");
    WriteFile(dir / "c.pas", "unit\n");
    const CliResult r = Run({"--find=unit", "--replace=", "a.pas", "src/x.pas", "c.pas"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "unit->\na.pas - 1 replacement(s)\n");
    EXPECT_EQ(r.err, "Cannot open file src/x.pas.\n");
    EXPECT_EQ(ReadFile(dir / "a.pas"), "\r\n");
    EXPECT_EQ(ReadFile(dir / "c.pas"), "unit\n");
}

// A failure names its file on standard error, whether it stops the run or not: behind the name
// when the message does not name it, as it is when it does.
TEST_F(CliTest, AFailureNamesItsFileOnceWhetherItStopsTheRunOrNot) {
    WriteFile(dir / "long.pas", std::string(5000, 'x') + " unit\n");
    WriteFile(dir / "nul.pas", std::string("unit\0\n", 6));
    WriteFile(dir / "a.pas", "unit\n");
    WriteFile(dir / "a.~pa", "listed\n");
    const struct {
        std::vector<std::string> files;
        std::string err;
    } cases[] = {
        {{"long.pas"}, "long.pas: Line too long.\n"},
        {{"nul.pas"}, "nul.pas: List index out of bounds.\n"},
        {{"gone/x.pas"}, "Cannot open file gone/x.pas.\n"},
        {{"a.pas", "a.~pa"}, "a.pas: Cannot create backup a.~pa.\n"},
    };
    for (const auto& c : cases) {
        for (const bool keepGoing : {false, true}) {
            std::vector<std::string> args = {"--find", "unit", "--replace", "m", "--backup"};
            if (keepGoing) {
                args.push_back("-k");
            }
            args.insert(args.end(), c.files.begin(), c.files.end());
            const CliResult r = Run(args);
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_EQ(r.err, c.err) << (keepGoing ? "-k " : "") << c.files[0];
        }
    }
}

TEST_F(CliTest, OutputThatCannotBeWrittenStopsTheRun) {
    WriteFile(dir / "a.pas", "unit\n");
    const CliResult r =
        Run({"--find", "unit", "--replace", "m", "a.pas"}, {.stdoutPath = "/dev/full"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "Unable to insert a line.\n");
    EXPECT_EQ(ReadFile(dir / "a.pas"), "unit\n");  // the header already failed
}

// Standard output and standard error into one file, as "> log 2>&1" puts them: a dry run's
// log lines written a batch at a time still come before the message of a file after them and
// after the message of a file before them, and the last ones are not lost; the same for a run,
// whose lines go out one at a time.
TEST_F(CliTest, LogAndMessagesInOneFileKeepTheirOrder) {
    std::vector<std::string> args = {"--find", "unit", "--replace", "m", "-k"};
    for (int i = 0; i < 300; ++i) {
        args.push_back(std::string("f").append(std::to_string(1000 + i)).append(".pas"));
        if (i % 70 == 5) {
            args.push_back(std::string("gone").append(std::to_string(i)).append(".pas"));
        }
    }
    args.push_back("gone.pas");
    for (const bool dryRun : {true, false}) {
        std::string expected = dryRun ? "unit->m (dry run)\n" : "unit->m\n";
        for (std::size_t k = 5; k < args.size(); ++k) {
            if (args[k].starts_with("gone")) {
                expected += "Cannot open file " + args[k] + ".\n";
            } else {
                WriteFile(dir / args[k], "unit\n");
                expected += args[k] + " - 1 replacement(s)\n";
            }
        }
        std::string command = "cd '" + dir.path() + "' && exec '" + test::CliPath() + "'";
        command += dryRun ? " -n" : "";
        for (const std::string& arg : args) {
            command += " " + arg;
        }
        command += " > '" + state.path() + "/out' 2>&1";
        const test::ScopedEnv stateHome("XDG_STATE_HOME", state.path());
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_EQ(ReadFile(state / "out"), expected) << (dryRun ? "dry run" : "run");
    }
}

TEST_F(CliTest, NamesComeFromArgumentsThenFromLists) {
    for (const char* name : {"a.txt", "b.txt", "c.txt", "-dash.txt"}) {
        WriteFile(dir / name, "x\n");
    }
    WriteFile(dir / "list", "b.txt\n\nc.txt");
    const CliResult r = Run({"--find", "x", "--replace", "y", "--files-from", "list",
                             "--files-from", "-", "--", "-dash.txt", "a.txt"},
                            {.stdinBytes = "a.txt\n"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out,
              "x->y\n-dash.txt - 1 replacement(s)\na.txt - 1 replacement(s)\n"
              "b.txt - 1 replacement(s)\nc.txt - 1 replacement(s)\na.txt - 0 replacement(s)\n");

    const CliResult missing = Run({"--find", "x", "--replace", "y", "--files-from", "nope"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err, "Cannot open file nope.\n");
}

// find -print0 and git ls-files -z lists, where a name may hold a line feed or a carriage return.
TEST_F(CliTest, NullSeparatedListsTakeAnyName) {
    for (const char* name : {"a.txt", "new\nline.txt", "cr\r"}) {
        WriteFile(dir / name, "x\n");
    }
    const std::string list("./a.txt\0new\nline.txt\0cr\r\0", 26);
    const CliResult r =
        Run({"-0", "--find", "x", "--replace", "y", "--files-from", "-"}, {.stdinBytes = list});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out,
              "x->y\n./a.txt - 1 replacement(s)\nnew\nline.txt - 1 replacement(s)\n"
              "cr\r - 1 replacement(s)\n");
    EXPECT_EQ(ReadFile(dir / "new\nline.txt"), "y\r\n");
}

// `find ... | batchreplace-cli --files-from -` where find finds nothing.
TEST_F(CliTest, EmptyListIsARunOverNothing) {
    const CliResult r = Run({"--find", "x", "--replace", "y", "--files-from", "-"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "x->y\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(CliTest, DryRunReportsWithoutWriting) {
    WriteFile(dir / "a.pas", "unit unit\n");
    const CliResult r = Run({"--dry-run", "--backup", "--find", "UNIT", "--replace", "m", "a.pas"});
    EXPECT_EQ(r.exitCode, 0);
    // The header says that nothing is written, as the window's does.
    EXPECT_EQ(r.out, "UNIT->m (dry run)\na.pas - 2 replacement(s)\n");
    EXPECT_EQ(ReadFile(dir / "a.pas"), "unit unit\n");
    EXPECT_EQ(test::ListFolder(dir.path()), "a.pas");
}

TEST_F(CliTest, LineEndsKeepLeavesEveryBreakAsItWas) {
    const std::string before = "unit\nb\r\nc\rlast unit";
    for (const char* keep : {"--line-ends=keep", "--line-ends=crlf"}) {
        WriteFile(dir / "a.pas", before);
        const CliResult r = Run({"--find", "unit", "--replace", "m", keep, "a.pas"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, "unit->m\na.pas - 2 replacement(s)\n");
        EXPECT_EQ(ReadFile(dir / "a.pas"), std::string(keep).ends_with("keep")
                                               ? "m\nb\r\nc\rlast m"
                                               : "m\r\nb\r\nc\r\nlast m\r\n");
    }
}

TEST_F(CliTest, EncodingDecidesWhatUpperCaseMeans) {
    const struct {
        const char* encoding;
        const char* find;
        const char* count;
    } cases[] = {
        {"utf-8", "\xc3\xa9", "1"},         // é finds É in UTF-8
        {"windows-1252", "\xc3\xa9", "0"},  // the same bytes are "Ã©", which finds nothing
        {"windows-1252", "\xc3\x89", "1"},  // "Ã‰" is in the file as it stands
    };
    for (const auto& c : cases) {
        WriteFile(dir / "f.txt", "caf\xc3\x89\n");
        const CliResult r =
            Run({"--encoding", c.encoding, "--find", c.find, "--replace", "e", "f.txt"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, std::string(c.find) + "->e\nf.txt - " + c.count + " replacement(s)\n")
            << c.encoding;
    }
}

// Any 8-bit set ICU converts, by any of its names: its own letters upper-case, the texts' bytes
// are taken as given.
TEST_F(CliTest, EncodingTakesAnyEightBitSetByName) {
    const struct {
        const char* encoding;
        const char* file;
        const char* find;
        const char* after;
    } cases[] = {
        {"cp1251", "\xcf\xd0\xc8\xc2\xc5\xd2 \x88\n", "\xef\xf0\xe8\xe2\xe5\xf2", "x \x88\r\n"},
        {"windows-1250",
         "\xa3\xf3"
         "d\xbc\n",
         "\xb3\xd3"
         "D\xbe",
         "x\r\n"},  // Łódź
        {"ISO-8859-15", "\xbc\xdeuvre \xa4\n", "\xbd\xfe", "xuvre \xa4\r\n"},
        {"koi8-r", "\xf0\xf2\xe9\n", "\xd0\xd2\xc9", "x\r\n"},
        {"cp866", "\x8f\x90\x88\n", "\xaf\xe0\xa8", "x\r\n"},
    };
    for (const auto& c : cases) {
        WriteFile(dir / "f.txt", c.file);
        const CliResult r =
            Run({"--encoding", c.encoding, "--find", c.find, "--replace", "x", "f.txt"});
        EXPECT_EQ(r.exitCode, 0) << c.encoding << r.err;
        EXPECT_EQ(r.out, std::string(c.find) + "->x\nf.txt - 1 replacement(s)\n") << c.encoding;
        EXPECT_EQ(ReadFile(dir / "f.txt"), c.after) << c.encoding;
    }
}

// "auto" takes each file in its own set: a UTF-8 mark (kept), valid UTF-8, else the locale's
// 8-bit set (Windows-1252 in a UTF-8 locale). The texts are the locale's, converted per file: a
// file whose set cannot hold the text to find has none of it, one that cannot hold the
// replacement fails and the run goes on.
TEST_F(CliTest, AutoTakesEachFileInItsOwnSet) {
    const std::string eightBit = test::EightBitLocale();
    const struct {
        std::string locale;
        const char* find;     // "CAFÉ" in the locale's set
        const char* replace;  // "€" or "π"
        const char* euro;     // the replacement in the locale's set, as the header shows it
    } locales[] = {
        {"C.UTF-8", "CAF\xc3\x89", "\xe2\x82\xac", "\xe2\x82\xac"},
        {eightBit, "CAF\xc9", "\x80", "\x80"},
    };
    for (const auto& l : locales) {
        if (l.locale.empty()) {
            std::cout << "[ SKIPPED  ] no 8-bit locale can be built here\n";
            continue;
        }
        WriteFile(dir / "u.txt", "caf\xc3\xa9\n");
        WriteFile(dir / "m.txt",
                  "\xef\xbb\xbf"
                  "caf\xc3\xa9\n");
        WriteFile(dir / "w.txt", "caf\xe9 \xff\n");
        CliResult r = Run({"--encoding", "auto", "--verbose", "--find", l.find, "--replace",
                           l.replace, "u.txt", "m.txt", "w.txt"},
                          {.locale = l.locale});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, std::string(l.find) + "->" + l.euro +
                             "\nu.txt - 1 replacement(s) [utf-8]\nm.txt - 1 replacement(s) "
                             "[utf-8]\nw.txt - 1 replacement(s) [windows-1252]\n")
            << l.locale;
        EXPECT_EQ(ReadFile(dir / "u.txt"), "\xe2\x82\xac\r\n");
        EXPECT_EQ(ReadFile(dir / "m.txt"), "\xef\xbb\xbf\xe2\x82\xac\r\n");
        EXPECT_EQ(ReadFile(dir / "w.txt"), "\x80 \xff\r\n");
    }
    // π: Windows-1252 holds no π, so w.txt has no occurrence of it, and cannot take it in.
    WriteFile(dir / "u.txt", "\xcf\x80 caf\xc3\xa9\n");
    WriteFile(dir / "w.txt", "caf\xe9 \xff\n");
    CliResult r = Run({"-e", "auto", "--find", "\xcf\x80", "--replace", "p", "u.txt", "w.txt"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "\xcf\x80->p\nu.txt - 1 replacement(s)\nw.txt - 0 replacement(s)\n");
    r = Run(
        {"-e", "auto", "-k", "--find", "caf\xc3\xa9", "--replace", "\xcf\x80", "w.txt", "u.txt"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "caf\xc3\xa9->\xcf\x80\nu.txt - 1 replacement(s)\n");
    EXPECT_EQ(r.err, "w.txt: Cannot encode text \xcf\x80.\n");
    EXPECT_EQ(ReadFile(dir / "w.txt"), "caf\xe9 \xff\n");
    EXPECT_EQ(ReadFile(dir / "u.txt"), "p \xcf\x80\r\n");
}

// Without --encoding the locale decides; the C locale of cron jobs and containers means UTF-8.
// In Windows-1252 "é" is two characters, and the lower case of the first one starts "\u3a40".
TEST_F(CliTest, DefaultCharsetFollowsTheLocale) {
    const std::string eightBit = test::EightBitLocale();
    const struct {
        std::string locale;
        const char* count;
        const char* after;
    } cases[] = {
        {"C", "1", "cafe \xe3\xa9\x80\r\n"},
        {"C.UTF-8", "1", "cafe \xe3\xa9\x80\r\n"},
        {eightBit, "2", "cafe e\x80\r\n"},
    };
    for (const auto& c : cases) {
        if (c.locale.empty()) {
            std::cout << "[ SKIPPED  ] no 8-bit locale can be built here\n";
            continue;
        }
        WriteFile(dir / "f.txt", "caf\xc3\xa9 \xe3\xa9\x80\n");
        const CliResult r =
            Run({"--find", "\xc3\xa9", "--replace", "e", "f.txt"}, {.locale = c.locale});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, std::string("\xc3\xa9->e\nf.txt - ") + c.count + " replacement(s)\n")
            << c.locale;
        EXPECT_EQ(ReadFile(dir / "f.txt"), c.after) << c.locale;
    }
}

TEST_F(CliTest, WrongUsageSaysWhyInOneLineTouchesNothingAndExitsWithTwo) {
    WriteFile(dir / "a.pas", "unit\n");
    const struct {
        std::vector<std::string> args;
        const char* reason;
    } cases[] = {
        {{"--replace", "x", "a.pas"}, "--find is required"},
        {{"--find", "unit", "a.pas"}, "--replace is required"},
        {{"--find", "unit", "--replace", "x", "--bogus", "a.pas"}, "unrecognized option '--bogus'"},
        {{"--find", "unit", "--replace", "x", "--bogus=1", "a.pas"},
         "unrecognized option '--bogus'"},
        {{"--fi", "unit", "--replace", "x", "a.pas"},
         "option '--fi' is ambiguous; possibilities: '--find' '--files-from'"},
        {{"--find", "unit", "--replace", "x", "-x", "a.pas"}, "invalid option -- 'x'"},
        {{"--find", "unit", "--replace", "x", "--encoding", "latin-99", "a.pas"},
         "unknown encoding 'latin-99'"},
        // ICU converts these, but they are no 8-bit sets that keep ASCII's bytes.
        {{"--find", "unit", "--replace", "x", "--encoding", "cp037", "a.pas"},
         "unknown encoding 'cp037'"},
        {{"--find", "unit", "--replace", "x", "--encoding", "shift_jis", "a.pas"},
         "unknown encoding 'shift_jis'"},
        {{"--find", "unit", "--replace", "x", "--encoding", "utf-16le", "a.pas"},
         "unknown encoding 'utf-16le'"},
        {{"--find", "unit", "--replace", "x", "--backup=yes", "a.pas"},
         "option '--backup' doesn't allow an argument"},
        {{"--find", "unit", "--replace"}, "option '--replace' requires an argument"},
        {{"--find", "unit", "--replace", "x", "a.pas", "-e"}, "option requires an argument -- 'e'"},
        {{"--find", "unit", "--replace", "x", "--line-ends", "lf", "a.pas"},
         "unknown line ends 'lf' (crlf or keep)"},
        {{"--find", "unit", "--replace", "x", "--color=sometimes", "a.pas"},
         "unknown --color value 'sometimes' (auto, always or never)"},
        {{"--find", "unit", "--replace", "x", "a.pas", "--color"},
         "option '--color' requires an argument"},
        {{"--find", "unit", "--replace", "x", "-U", "-1", "a.pas"}, "invalid context length '-1'"},
        {{"--find", "unit", "--replace", "x", "--unified=", "a.pas"}, "invalid context length ''"},
    };
    for (const auto& c : cases) {
        const CliResult r = Run(c.args);
        EXPECT_EQ(r.exitCode, 2) << testing::PrintToString(c.args);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, std::string("batchreplace-cli: ") + c.reason +
                             "\nTry 'batchreplace-cli --help' for more information.\n");
    }
    EXPECT_EQ(ReadFile(dir / "a.pas"), "unit\n");
}

TEST_F(CliTest, HelpAndVersionGoToStandardOutput) {
    for (const char* help : {"--help", "-h", "--he"}) {
        const CliResult r = Run({help});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, cli::HelpText());
        EXPECT_EQ(r.err, "");
    }
    EXPECT_EQ(cli::HelpText().rfind("Usage: batchreplace-cli --find TEXT --replace TEXT", 0), 0u);
    for (const char* version : {"--version", "-V"}) {
        const CliResult r = Run({"--find", "x", version});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, std::string("batchreplace-cli ") + kVersion + "\n");
    }
}

// The log goes into a pipe that holds a few lines only, so the run is surely still going when
// the signal comes: it waits to hand on its next log line until the test reads.
// Real files meet the reader's limits: git's po files have up to 32,728 lines, an SVG or a
// JSON file one long line. The limits stay the default; --no-limits takes such files.
TEST_F(CliTest, NoLimitsTakesFilesOfAnyNumberOfLinesAndAnyLineLength) {
    std::string po;  // as long as git's po/bg.po
    for (int i = 0; i < 32728; ++i) {
        po += i % 100 == 0 ? "msgid \"unit\"\n" : "msgstr \"\"\n";
    }
    const std::string json = "{\"a\": \"" + std::string(5000, 'x') + " unit\"}\n";
    const std::string line = std::string(4096, 'x') + " unit\n";  // 4,096 bytes before a break
    const struct {
        const char* name;
        std::string bytes;
        const char* refusal;
    } cases[] = {
        {"bg.po", po, "List index out of bounds"},
        {"data.json", json, "Line too long"},
        {"line.txt", line, "Line too long"},
    };
    for (const auto& c : cases) {
        WriteFile(dir / c.name, c.bytes);
        const CliResult refused = Run({"--find", "unit", "--replace", "module", c.name});
        EXPECT_EQ(refused.exitCode, 1) << c.name;
        EXPECT_NE(refused.err.find(c.refusal), std::string::npos) << c.name << ": " << refused.err;
        EXPECT_EQ(ReadFile(dir / c.name), c.bytes) << c.name;

        const CliResult taken = Run(
            {"--find", "unit", "--replace", "module", "--no-limits", "--line-ends=keep", c.name});
        EXPECT_EQ(taken.exitCode, 0) << c.name << ": " << taken.err;
        std::string expected = c.bytes;
        std::size_t count = 0;
        for (std::size_t at; (at = expected.find("unit")) != std::string::npos; ++count) {
            expected.replace(at, 4, "module");
        }
        EXPECT_EQ(taken.out, "unit->module\n" + std::string(c.name) + " - " +
                                 std::to_string(count) + " replacement(s)\n")
            << c.name;
        EXPECT_EQ(ReadFile(dir / c.name), expected) << c.name;
    }
}

// Without the limits a file's text is held up to 256 MiB: a larger one is refused, untouched.
TEST_F(CliTest, NoLimitsRefusesATextOfMoreThan256MiB) {
    {
        const std::string piece = std::string(1023, 'x') + "\n";
        std::string mib;
        for (int i = 0; i < 1024; ++i) {
            mib += piece;
        }
        std::ofstream out(dir / "huge.txt", std::ios::binary);
        for (int i = 0; i < 256; ++i) {
            out << mib;
        }
        out << "unit\n";
    }
    const auto size = std::filesystem::file_size(dir / "huge.txt");
    const CliResult r = Run({"--find", "unit", "--replace", "module", "--no-limits", "huge.txt"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("File too large."), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "unit->module\n");
    EXPECT_EQ(std::filesystem::file_size(dir / "huge.txt"), size);
}

TEST(CliSignal, StopsTheRunAfterTheFileBeingDone) {
    constexpr int kFiles = 400;
    for (const int signal : {SIGINT, SIGTERM}) {
        const TempDir dir;
        std::vector<std::string> args = {"--find", "x", "--replace", "y", "--backup"};
        for (int i = 0; i < kFiles; ++i) {
            const std::string name = "f" + std::to_string(1000 + i) + ".txt";
            WriteFile(dir / name, "x\n");
            args.push_back(name);
        }
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        ASSERT_GE(::fcntl(fds[1], F_SETPIPE_SZ, 4096), 4096);
        const pid_t pid = test::StartCli(
            {args, dir.path()}, "/proc/self/fd/" + std::to_string(fds[1]), dir / ".stderr");
        ::close(fds[1]);
        for (int n = 0; n < 2048; ::usleep(1000)) {
            ASSERT_EQ(::ioctl(fds[0], FIONREAD, &n), 0);
        }
        ::kill(pid, signal);
        std::string out;
        char buffer[4096];
        for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) {
            out.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(fds[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 128 + signal);

        const std::size_t done =
            static_cast<std::size_t>(std::count(out.begin(), out.end(), '\n')) - 1;
        ASSERT_GT(done, 0u);
        ASSERT_LT(done, static_cast<std::size_t>(kFiles));
        EXPECT_EQ(ReadFile(dir / ".stderr"), "Stopped after " + std::to_string(done) + " of " +
                                                 std::to_string(kFiles) + " files\n");
        for (int i = 0; i < kFiles; ++i) {
            const std::string name = "f" + std::to_string(1000 + i) + ".txt";
            const bool changed = static_cast<std::size_t>(i) < done;
            EXPECT_EQ(ReadFile(dir / name), changed ? "y\r\n" : "x\n") << name;
            EXPECT_EQ(test::Exists(dir / ("f" + std::to_string(1000 + i) + ".~tx")), changed);
        }
        EXPECT_EQ(test::ListFolder(dir.path()).find("batchreplace"), std::string::npos);
    }
}

cli::Options Parse(std::vector<const char*> args) {
    args.insert(args.begin(), "batchreplace-cli");
    return cli::ParseOptions(static_cast<int>(args.size()), args.data(), Charset::Windows1252);
}

TEST(CliOptions, TakesValuesInBothFormsAndEmptyTexts) {
    const cli::Options o = Parse({"--find=", "--replace", "", "--encoding=utf-8", "--", "--find"});
    EXPECT_EQ(o.job.findText, "");
    EXPECT_EQ(o.job.replaceText, "");
    EXPECT_EQ(o.job.charset, Charset::Utf8);
    EXPECT_FALSE(o.job.wholeWords);
    EXPECT_FALSE(o.job.makeBackup);
    EXPECT_EQ(o.job.files, std::vector<std::string>{"--find"});

    const cli::Options plain = Parse({"--find", "a=b", "--replace", "c", "f"});
    EXPECT_EQ(plain.job.findText, "a=b");
    EXPECT_EQ(plain.job.charset, Charset::Windows1252);
}

TEST(CliOptions, TakesShortOptionsBundledAndLongOnesAbbreviated) {
    for (const auto& args : std::vector<std::vector<const char*>>{
             {"--find", "x", "--replace", "y", "-w", "-b", "-n", "-e", "utf-8", "f"},
             {"--find", "x", "--replace", "y", "-wbneutf-8", "f"},
             {"--fin=x", "--rep", "y", "--who", "--ba", "--dry", "--enc", "utf8", "f"},
         }) {
        const cli::Options o = Parse(args);
        EXPECT_EQ(o.job.findText, "x");
        EXPECT_EQ(o.job.replaceText, "y");
        EXPECT_TRUE(o.job.wholeWords && o.job.makeBackup && o.job.dryRun)
            << testing::PrintToString(args);
        EXPECT_EQ(o.job.charset, Charset::Utf8);
    }
}

TEST(CliOptions, DiffsAreAskedForByDiffOrAContextLength) {
    const struct {
        std::vector<const char*> args;
        std::optional<std::size_t> context;
        cli::ColorWhen color;
    } cases[] = {
        {{}, std::nullopt, cli::ColorWhen::Auto},
        {{"--diff"}, 3, cli::ColorWhen::Auto},
        {{"-U5", "--diff"}, 5, cli::ColorWhen::Auto},
        {{"--diff", "--unified", "0", "--color=always"}, 0, cli::ColorWhen::Always},
        {{"--color=never", "--color=auto", "-U", "12"}, 12, cli::ColorWhen::Auto},
        {{"--color", "never"}, std::nullopt, cli::ColorWhen::Never},
        {{"--col", "always", "a.pas"}, std::nullopt, cli::ColorWhen::Always},
    };
    for (const auto& c : cases) {
        std::vector<const char*> args = {"--find", "x", "--replace", "y", "a.pas"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const cli::Options o = Parse(args);
        EXPECT_EQ(o.job.diffContext, c.context) << testing::PrintToString(c.args);
        EXPECT_EQ(o.color, c.color) << testing::PrintToString(c.args);
    }
}

// FILE arguments keep their order wherever they stand, also when POSIXLY_CORRECT asks getopt to
// stop at the first of them; after "--" everything is a FILE, and "-" always is one.
TEST(CliOptions, KeepsFilesInOrderAroundOptionsAndAfterTheDoubleDash) {
    for (const bool posixlyCorrect : {false, true}) {
        if (posixlyCorrect) {
            ::setenv("POSIXLY_CORRECT", "1", 1);
        }
        const cli::Options o = Parse({"a", "--find", "x", "-", "--replace", "y", "b", "-w", "--",
                                      "-b", "--files-from", "--", "-"});
        ::unsetenv("POSIXLY_CORRECT");
        EXPECT_EQ(o.job.files,
                  (std::vector<std::string>{"a", "-", "b", "-b", "--files-from", "--", "-"}));
        EXPECT_TRUE(o.job.wholeWords);
        EXPECT_FALSE(o.job.makeBackup);
        EXPECT_TRUE(o.fileLists.empty());
    }
}

TEST(CliOptions, SplitsListsIntoNames) {
    const struct {
        std::string bytes;
        char separator;
        std::vector<std::string> names;
    } cases[] = {
        {"a\n\nb", '\n', {"a", "b"}},
        {"a\r\nb\r\n\r\n", '\n', {"a", "b"}},  // CR LF lines
        {"a\r\r\nb\r", '\n', {"a\r", "b\r"}},  // one CR only, and only before a LF
        {std::string("a\0\0b\nc\r\0", 9), '\0', {"a", "b\nc\r"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cli::NamesFromList(c.bytes, c.separator), c.names)
            << testing::PrintToString(c.bytes);
    }
}

// Names may hold bytes that a terminal obeys: on a terminal they are shown escaped, in a file or
// a pipe they stay as they are. The same holds for the messages on standard error.
TEST(CliTerminal, EscapesControlCharactersOnATerminalOnly) {
    const TempDir dir;
    const std::vector<std::string> names = {"new\nline.pas", "esc\x1b]0;title\a.pas",
                                            "caf\xc3\xa9\t.pas", "c1\xc2\x9b.pas", "bad\xff.pas"};
    const std::string escaped =
        "unit->module\n"
        "new\\nline.pas - 1 replacement(s)\n"
        "esc\\033]0;title\\a.pas - 1 replacement(s)\n"
        "caf\xc3\xa9\\t.pas - 1 replacement(s)\n"
        "c1\\302\\233.pas - 1 replacement(s)\n"
        "bad\\377.pas - 1 replacement(s)\n";
    std::string raw = "unit->module\n";
    std::vector<std::string> args = {"--find", "unit", "--replace", "module", "--"};
    for (const std::string& name : names) {
        args.push_back(name);
        raw += name + " - 1 replacement(s)\n";
    }
    args.push_back("gone\x1b[2J.pas");

    for (const bool stdoutTerminal : {true, false}) {
        for (const std::string& name : names) {
            WriteFile(dir / name, "unit\n");
        }
        test::CliRun run{args, dir.path()};
        run.stdoutTerminal = stdoutTerminal;
        run.stderrTerminal = !stdoutTerminal;
        const CliResult r = test::RunCli(run);
        EXPECT_EQ(r.exitCode, 1);
        if (stdoutTerminal) {
            EXPECT_EQ(r.terminal, escaped);
            EXPECT_EQ(r.err, "Cannot open file gone\x1b[2J.pas.\n");
        } else {
            EXPECT_EQ(r.out, raw);
            EXPECT_EQ(r.terminal, "Cannot open file gone\\033[2J.pas.\n");
        }
    }
}

}  // namespace
}  // namespace br

namespace br {
namespace {

// The bytes of UTF-16 text in a byte order, with a mark before them when asked.
std::string Utf16Bytes(std::u16string_view text, bool little, bool mark = true) {
    std::string out;
    auto unit = [&](char16_t u) {
        const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        out += little ? lo : hi;
        out += little ? hi : lo;
    };
    if (mark) {
        unit(0xFEFF);
    }
    for (const char16_t u : text) {
        unit(u);
    }
    return out;
}

// UTF-16 files with a mark, in either byte order, are searched in their characters and written
// back in their own form: what is not replaced stays byte for byte, line breaks and the
// end-of-file mark included, and a file without an occurrence is not touched.
TEST_F(CliTest, Utf16FilesRoundTripInTheirOwnByteOrder) {
    const std::u16string before =
        u"unit \u041f\u0440\u0438\u0432\u0435\u0442 \U0001F600\r\nlast\x1a\u00e9\xff";
    const std::u16string after = u"unit \u043c\u0438\u0440 \U0001F600\r\nlast\x1a\u00e9\xff";
    for (const bool little : {true, false}) {
        for (const char* encoding : {"auto", "utf-16"}) {
            WriteFile(dir / "a.rc", Utf16Bytes(before, little));
            WriteFile(dir / "none.rc", Utf16Bytes(u"nothing \U0001F600\n", little));
            // "ПРИВЕТ" -> "мир", given in UTF-8
            const CliResult r = Run({"-e", encoding, "-v", "--line-ends", "keep", "--find",
                                     "\xd0\x9f\xd0\xa0\xd0\x98\xd0\x92\xd0\x95\xd0\xa2",
                                     "--replace", "\xd0\xbc\xd0\xb8\xd1\x80", "a.rc", "none.rc"});
            EXPECT_EQ(r.exitCode, 0) << r.err;
            EXPECT_EQ(r.out,
                      "\xd0\x9f\xd0\xa0\xd0\x98\xd0\x92\xd0\x95\xd0\xa2->"
                      "\xd0\xbc\xd0\xb8\xd1\x80\na.rc - 1 replacement(s) [utf-16]\n"
                      "none.rc - 0 replacement(s) [utf-16]\n")
                << encoding << little;
            EXPECT_EQ(ReadFile(dir / "a.rc"), Utf16Bytes(after, little)) << encoding << little;
            EXPECT_EQ(ReadFile(dir / "none.rc"), Utf16Bytes(u"nothing \U0001F600\n", little));
        }
    }
    // Line breaks as CR LF, in characters; without a mark --encoding utf-16 is big-endian.
    WriteFile(dir / "b.rc", Utf16Bytes(u"a unit\nb", false, false));
    const CliResult r = Run({"-e", "utf-16", "--find", "UNIT", "--replace", "m", "b.rc"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadFile(dir / "b.rc"), Utf16Bytes(u"a m\r\nb\r\n", false, false));
}

// A lone surrogate or an odd byte: the file fails on its own and stays as it was.
TEST_F(CliTest, Utf16FileThatIsNotUtf16FailsAndStaysAsItWas) {
    const std::string cases[] = {
        Utf16Bytes(u"unit ", true) + std::string("\x00\xd8", 2) + Utf16Bytes(u" unit", true, false),
        Utf16Bytes(u"unit ", false) + std::string("\xdc\x00", 2),
        Utf16Bytes(u"unit", true) + "x",
    };
    for (const std::string& bytes : cases) {
        WriteFile(dir / "bad.rc", bytes);
        WriteFile(dir / "good.txt", "unit\n");
        const CliResult r =
            Run({"-e", "auto", "-k", "--find", "unit", "--replace", "m", "bad.rc", "good.txt"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, "unit->m\ngood.txt - 1 replacement(s)\n");
        EXPECT_EQ(r.err, "bad.rc: Cannot read file bad.rc as UTF-16.\n");
        EXPECT_EQ(ReadFile(dir / "bad.rc"), bytes);
    }
}

}  // namespace
}  // namespace br
