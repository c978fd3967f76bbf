// Folders as FILE arguments and LIST entries: which files a walk takes in, in what order, and
// what the run says about the files it left out.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/cli_run.h"
#include "tests/support/temp_dir.h"

namespace br {
namespace {

namespace fs = std::filesystem;
using test::CliResult;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;
using Names = std::vector<std::string>;

// Makes each entry below root: a name ending with "/" is a folder, any other a file that holds
// "unit" once.
void MakeTree(const std::string& root, std::initializer_list<const char*> entries) {
    for (const std::string entry : entries) {
        const fs::path path = fs::path(root) / entry;
        if (entry.ends_with('/')) {
            fs::create_directories(path);
        } else {
            fs::create_directories(path.parent_path());
            WriteFile(path, "unit\n");
        }
    }
}

void Shell(const std::string& command) {
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// The names in a run's log, in order.
Names Logged(const CliResult& r) {
    Names names;
    std::size_t start = r.out.find('\n');  // after the "unit->m" line
    while (start != std::string::npos && start + 1 < r.out.size()) {
        const std::size_t end = r.out.find('\n', start + 1);
        const std::string line = r.out.substr(start + 1, end - start - 1);
        names.push_back(line.substr(0, line.rfind(" - ")));
        start = end;
    }
    return names;
}

class WalkTest : public testing::Test {
  protected:
    // A dry run that finds "unit", in dir, with a home folder of its own so that only the
    // test's git settings count.
    CliResult Run(std::vector<std::string> args, bool dryRun = true, bool asNobody = false) {
        std::vector<std::string> all = {"--find", "unit", "--replace", "m"};
        if (dryRun) {
            all.emplace_back("--dry-run");
        }
        all.insert(all.end(), args.begin(), args.end());
        test::CliRun run{all, dir.path()};
        run.asNobody = asNobody;
        run.env = {"HOME=" + home.path(), "XDG_CONFIG_HOME=" + home / ".config",
                   "GIT_CONFIG_NOSYSTEM=1"};
        return test::RunCli(run);
    }

    TempDir dir;
    TempDir home;
};

TEST_F(WalkTest, FolderFilesJoinTheRunInItsPlaceSortedFilesBeforeFolders) {
    MakeTree(dir.path(), {"first.pas", "last.pas", "t/b.pas", "t/a.pas", "t/B.pas", "t/z/x.pas",
                          "t/y/sub/2.pas", "t/y/1.pas", "t/empty/", "u/u.pas", "end.pas"});
    WriteFile(dir / "list", "u\nend.pas\n");
    const CliResult r = Run({"first.pas", "t", "last.pas", "--files-from", "list"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Logged(r), (Names{"first.pas", "t/B.pas", "t/a.pas", "t/b.pas", "t/y/1.pas",
                                "t/y/sub/2.pas", "t/z/x.pas", "last.pas", "u/u.pas", "end.pas"}));
    EXPECT_EQ(r.err, "");

    // A name that already ends with "/" gets no second one, and the files are rewritten.
    const CliResult written = Run({"t/y/"}, false);
    EXPECT_EQ(written.exitCode, 0) << written.err;
    EXPECT_EQ(Logged(written), (Names{"t/y/1.pas", "t/y/sub/2.pas"}));
    EXPECT_EQ(ReadFile(dir / "t/y/sub/2.pas"), "m\r\n");
}

TEST_F(WalkTest, HiddenNamesOnlyWithHiddenUnlessTheFolderIsNamed) {
    MakeTree(dir.path(),
             {"t/v.pas", "t/.dot.pas", "t/.hid/h.pas", ".named/n.pas", ".named/.n.pas"});
    EXPECT_EQ(Logged(Run({"t"})), (Names{"t/v.pas"}));
    EXPECT_EQ(Logged(Run({"--hidden", "t"})), (Names{"t/.dot.pas", "t/v.pas", "t/.hid/h.pas"}));
    EXPECT_EQ(Logged(Run({".named"})), (Names{".named/n.pas"}));
}

// A work tree with every kind of ignore rule git has, a repository inside it, and a folder
// outside any work tree whose .gitignore is only a file like any other.
class GitWalkTest : public WalkTest {
  protected:
    void SetUp() override {
        MakeTree(dir.path(), {"r/a.log", "r/keep.log", "r/rooted.pas", "r/excluded.pas", "r/x.bak",
                              "r/build/o.pas", "r/other/gen.pas", "r/src/gen.pas", "r/src/s.log",
                              "r/src/rooted.pas", "r/src/deep/deep.pas", "r/src/deep/gen2.pas",
                              "r/inner/i.tmp", "r/inner/i.log", "plain/p.pas"});
        Shell("git init -q " + dir / "r");
        Shell("git init -q " + dir / "r/inner");
        WriteFile(dir / "r/.gitignore", "*.log\nbuild/\n!keep.log\n/rooted.pas\n");
        WriteFile(dir / "r/src/.gitignore", "gen*\n");
        WriteFile(dir / "r/.git/info/exclude", "excluded.pas\n");
        WriteFile(dir / "r/inner/.gitignore", "*.tmp\n");
        WriteFile(dir / "plain/.gitignore", "*.pas\n");
        fs::create_directories(home / ".config/git");
        WriteFile(home / ".config/git/ignore", "*.bak\n");
    }
};

TEST_F(GitWalkTest, LeavesOutWhatGitIgnoresAndSaysHowMany) {
    const CliResult r = Run({"r", "plain"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Logged(r), (Names{"r/keep.log", "r/inner/i.log", "r/other/gen.pas",
                                "r/src/rooted.pas", "r/src/deep/deep.pas", "plain/p.pas"}));
    EXPECT_EQ(r.err, "Skipped 8 ignored files, 1 ignored folder\n");

    const CliResult verbose = Run({"--verbose", "r/src"});
    EXPECT_EQ(Logged(verbose), (Names{"r/src/rooted.pas", "r/src/deep/deep.pas"}));
    EXPECT_EQ(verbose.err,
              "Skipped ignored file r/src/gen.pas\n"
              "Skipped ignored file r/src/s.log\n"
              "Skipped ignored file r/src/deep/gen2.pas\n"
              "Skipped 3 ignored files\n");

    // Walked from outside, the repository is met inside the walk and keeps its rules.
    const CliResult outside = Run({"."});
    EXPECT_EQ(Logged(outside),
              (Names{"./plain/p.pas", "./r/keep.log", "./r/inner/i.log", "./r/other/gen.pas",
                     "./r/src/rooted.pas", "./r/src/deep/deep.pas"}));
    EXPECT_EQ(outside.err, "Skipped 8 ignored files, 1 ignored folder\n");

    // A folder named on the command line that git ignores is left out as a whole.
    const CliResult named = Run({"r/build", "r/keep.log"});
    EXPECT_EQ(Logged(named), (Names{"r/keep.log"}));
    EXPECT_EQ(named.err, "Skipped 1 ignored folder\n");
}

// git never ignores a file it tracks: one added with "git add -f" is walked, also in a folder
// git ignores, which is walked for its tracked files alone.
TEST_F(GitWalkTest, TrackedFilesAreTakenThoughAPatternMatchesThem) {
    MakeTree(dir.path(), {"r/build/new.pas", "r/build/sub/n.pas", "r/build/deep/d.pas"});
    Shell("git -C " + dir / "r" +
          " add -f a.log x.bak excluded.pas build/o.pas build/deep/d.pas src/deep/gen2.pas");
    const CliResult r = Run({"r"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Logged(r),
              (Names{"r/a.log", "r/excluded.pas", "r/keep.log", "r/x.bak", "r/build/o.pas",
                     "r/build/deep/d.pas", "r/inner/i.log", "r/other/gen.pas", "r/src/rooted.pas",
                     "r/src/deep/deep.pas", "r/src/deep/gen2.pas"}));
    EXPECT_EQ(r.err, "Skipped 5 ignored files, 1 ignored folder\n");

    const CliResult named = Run({"--verbose", "r/build", "r/src/deep"});
    EXPECT_EQ(Logged(named), (Names{"r/build/o.pas", "r/build/deep/d.pas", "r/src/deep/deep.pas",
                                    "r/src/deep/gen2.pas"}));
    EXPECT_EQ(named.err,
              "Skipped ignored file r/build/new.pas\n"
              "Skipped ignored folder r/build/sub/\n"
              "Skipped 1 ignored file, 1 ignored folder\n");
}

TEST_F(GitWalkTest, NoIgnoreTakesEverythingButTheGitFolder) {
    const CliResult r = Run({"--no-ignore", "r/src", "r/build"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Logged(r), (Names{"r/src/gen.pas", "r/src/rooted.pas", "r/src/s.log",
                                "r/src/deep/deep.pas", "r/src/deep/gen2.pas", "r/build/o.pas"}));
    EXPECT_EQ(r.err, "");

    const CliResult hidden = Run({"--no-ignore", "--hidden", "r/inner"});
    EXPECT_EQ(Logged(hidden), (Names{"r/inner/.gitignore", "r/inner/i.log", "r/inner/i.tmp"}));
    // Named, a folder in .git is one git ignores, and without git's rules a folder like any
    // other.
    EXPECT_EQ(Run({"r/inner/.git/info"}).err, "Skipped 1 ignored folder\n");
    EXPECT_EQ(Logged(Run({"--no-ignore", "r/inner/.git/info"})),
              (Names{"r/inner/.git/info/exclude"}));
}

TEST_F(GitWalkTest, TheGlobalExcludesFileMayBeSetInTheConfiguration) {
    WriteFile(home / ".gitconfig", "[core]\n\texcludesFile = " + home / "excludes" + "\n");
    WriteFile(home / "excludes", "other/\n");
    const CliResult r = Run({"r"});
    EXPECT_EQ(Logged(r), (Names{"r/keep.log", "r/x.bak", "r/inner/i.log", "r/src/rooted.pas",
                                "r/src/deep/deep.pas"}));
    EXPECT_EQ(r.err, "Skipped 7 ignored files, 2 ignored folders\n");
}

TEST_F(WalkTest, GlobsChooseWalkedFilesOnly) {
    MakeTree(dir.path(),
             {"t/a.pas", "t/b.txt", "t/skip.pas", "t/src/c.pas", "t/src/d.txt", "n.txt"});
    const struct {
        std::vector<std::string> globs;
        Names want;
    } cases[] = {
        {{"-g", "*.pas"}, {"t/a.pas", "t/skip.pas", "t/src/c.pas", "n.txt"}},
        {{"-g", "*.pas", "-g", "!skip*"}, {"t/a.pas", "t/src/c.pas", "n.txt"}},
        {{"--glob=!*.txt"}, {"t/a.pas", "t/skip.pas", "t/src/c.pas", "n.txt"}},
        {{"-g", "src/*"}, {"t/src/c.pas", "t/src/d.txt", "n.txt"}},
        {{"-g", "*.txt", "-g", "!src/*"}, {"t/b.txt", "n.txt"}},
        {{"-g", "*.none"}, {"n.txt"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.globs;
        args.insert(args.end(), {"t", "n.txt"});
        const CliResult r = Run(args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(Logged(r), c.want) << c.globs.back();
        EXPECT_EQ(r.err, "");
    }
}

// The files rg takes with these globs, run in folder, sorted; none when rg is not at hand.
std::optional<Names> RipgrepFiles(const std::string& folder,
                                  const std::vector<std::string>& globs) {
    std::string command = "cd '" + folder + "' && rg --files --no-config --no-ignore";
    for (const std::string& glob : globs) {
        command += " -g '" + glob + "'";
    }
    command += " 2>/dev/null | LC_ALL=C sort";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return std::nullopt;
    }
    std::string out;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        out.append(buffer, n);
    }
    if (::pclose(pipe) != 0) {
        return std::nullopt;
    }
    Names names;
    for (std::size_t start = 0, end; (end = out.find('\n', start)) != std::string::npos;
         start = end + 1) {
        names.push_back(out.substr(start, end - start));
    }
    return names;
}

// Globs as rg's -g and .gitignore write them, each case checked against rg where it is at hand.
TEST_F(WalkTest, GlobsMatchAsRipgrepsDo) {
    MakeTree(dir.path(),
             {"top.rs", "top.c", "top.h", "src/a.rs", "src/b.c", "src/sub/c.rs", "src/sub/d.h",
              "node_modules/x/m.js", "a/node_modules/n.js", "a/f.rs", "docs/r.md"});
    const bool ripgrep = std::system("rg --version >/dev/null 2>&1") == 0;
    const struct {
        std::vector<std::string> globs;
        Names want;
    } cases[] = {
        {{"src/*"}, {"src/a.rs", "src/b.c"}},
        {{"**/*.rs"}, {"a/f.rs", "src/a.rs", "src/sub/c.rs", "top.rs"}},
        {{"*.{c,h}"}, {"src/b.c", "src/sub/d.h", "top.c", "top.h"}},
        {{"!node_modules"},
         {"a/f.rs", "docs/r.md", "src/a.rs", "src/b.c", "src/sub/c.rs", "src/sub/d.h", "top.c",
          "top.h", "top.rs"}},
        {{"!src"},
         {"a/f.rs", "a/node_modules/n.js", "docs/r.md", "node_modules/x/m.js", "top.c", "top.h",
          "top.rs"}},
        {{"src/**"}, {"src/a.rs", "src/b.c", "src/sub/c.rs", "src/sub/d.h"}},
        {{"src/**/*.rs"}, {"src/a.rs", "src/sub/c.rs"}},
        {{"a/**/n.js"}, {"a/node_modules/n.js"}},
        {{"**/node_modules/**"}, {"a/node_modules/n.js", "node_modules/x/m.js"}},
        {{"{src,a}/*.rs"}, {"a/f.rs", "src/a.rs"}},
        {{"[ab]*"}, {"src/a.rs", "src/b.c"}},
        {{"[!t]*.rs"}, {"a/f.rs", "src/a.rs", "src/sub/c.rs"}},
        {{"?op.*"}, {"top.c", "top.h", "top.rs"}},
        {{"/top.rs"}, {"top.rs"}},
        {{"sub/*.rs"}, {}},
        {{"src/*/*.rs"}, {"src/sub/c.rs"}},
        {{"!src/sub/"},
         {"a/f.rs", "a/node_modules/n.js", "docs/r.md", "node_modules/x/m.js", "src/a.rs",
          "src/b.c", "top.c", "top.h", "top.rs"}},
        {{"*.rs", "!src/**"}, {"a/f.rs", "top.rs"}},
        // The last glob that matches decides: src/sub is left out whole, src/a.rs taken.
        {{"!src/**", "*.rs"}, {"a/f.rs", "src/a.rs", "top.rs"}},
        {{"!*.rs", "src/a.rs"}, {"src/a.rs"}},
        {{"src/a.rs", "!*.rs"}, {}},
        // A glob that matches a folder takes none of its files.
        {{"src"}, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args;
        for (const std::string& glob : c.globs) {
            args.push_back("--glob=" + glob);
        }
        args.emplace_back(".");
        const CliResult r = Run(args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        Names names;
        for (const std::string& name : Logged(r)) {
            names.push_back(name.substr(2));  // after "./"
        }
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.want) << c.globs.front();
        if (ripgrep) {
            EXPECT_EQ(RipgrepFiles(dir.path(), c.globs), c.want) << "rg " << c.globs.front();
        }
    }
}

TEST_F(WalkTest, LinksAreFollowedOnlyWhenNamed) {
    MakeTree(dir.path(), {"t/a.pas", "t/sub/s.pas", "elsewhere/e.pas"});
    fs::create_directory_symlink("..", dir / "t/sub/up");
    fs::create_directory_symlink("loop", dir / "t/loop");
    fs::create_directory_symlink("../elsewhere", dir / "t/away");
    fs::create_symlink("a.pas", dir / "t/link.pas");
    fs::create_directory_symlink("t", dir / "named");

    const CliResult r = Run({"t"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Logged(r), (Names{"t/a.pas", "t/sub/s.pas"}));
    EXPECT_EQ(r.err, "");

    EXPECT_EQ(Logged(Run({"named", "t/link.pas"})),
              (Names{"named/a.pas", "named/sub/s.pas", "t/link.pas"}));
}

TEST_F(WalkTest, AFolderMetTwiceIsWalkedOnce) {
    MakeTree(dir.path(), {"t/a.pas", "t/sub/s.pas", "t/sub/deeper/d.pas"});
    fs::create_directory_symlink("t", dir / "same");
    WriteFile(dir / "list", "t/sub\n");
    EXPECT_EQ(Logged(Run({"t", "t/", "./t", "same", "--files-from", "list"})),
              (Names{"t/a.pas", "t/sub/s.pas", "t/sub/deeper/d.pas"}));
    // A folder named before the folder around it comes first, and only there.
    EXPECT_EQ(Logged(Run({"t/sub/deeper", "t"})),
              (Names{"t/sub/deeper/d.pas", "t/a.pas", "t/sub/s.pas"}));
}

TEST_F(WalkTest, BinaryFilesAreSkippedUnlessAskedFor) {
    MakeTree(dir.path(), {"t/a.pas", "t/empty.pas"});
    WriteFile(dir / "t/empty.pas", "");
    WriteFile(dir / "t/bin.pas", std::string("unit\0", 5));
    // The NUL byte as the last of the first 8 KiB, and as the first after them.
    WriteFile(dir / "t/edge.pas", "unit" + std::string(8187, '\n') + std::string(1, '\0'));
    WriteFile(dir / "t/late.pas", "unit" + std::string(8188, '\n') + std::string(1, '\0'));

    const CliResult r = Run({"-k", "t"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(Logged(r), (Names{"t/a.pas", "t/empty.pas"}));
    EXPECT_EQ(r.err, "t/late.pas: List index out of bounds.\nSkipped 2 binary files\n");

    const CliResult verbose = Run({"-v", "-g", "!late.pas", "t"});
    EXPECT_EQ(verbose.exitCode, 0) << verbose.err;
    EXPECT_EQ(verbose.err,
              "Skipped binary file t/bin.pas\nSkipped binary file t/edge.pas\n"
              "Skipped 2 binary files\n");

    // Taken in, a binary file meets the reader's rules, as does one named on its own.
    const CliResult binary = Run({"--binary", "t"});
    EXPECT_EQ(binary.exitCode, 1);
    EXPECT_EQ(Logged(binary), (Names{"t/a.pas"}));
    EXPECT_EQ(binary.err, "t/bin.pas: List index out of bounds.\n");
    const CliResult named = Run({"t/bin.pas"});
    EXPECT_EQ(named.exitCode, 1);
    EXPECT_EQ(named.err, "t/bin.pas: List index out of bounds.\n");
}

// A walk leaves out names in the form of the program's backups and temporary files, so that a
// later run neither rewrites a backup nor trips over it; named, they are taken as always.
TEST_F(WalkTest, BackupsAndTemporariesAreLeftOutUnlessNamed) {
    MakeTree(dir.path(), {"t/a.pas", "t/a.~pa", "t/a.~~p", "t/Makefile", "t/Makefile.~", "t/x.b.~c",
                          "t/~a.pas", "t/a.pas~", "t/a~.pas", "t/sub.~d/s.pas",
                          "t/.a.pas.batchreplace-Ab12Zx", "t/.~pa", "t/.a.batchreplace-x"});
    const CliResult r = Run({"t"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Logged(r), (Names{"t/Makefile", "t/a.pas", "t/a.pas~", "t/a~.pas", "t/~a.pas",
                                "t/sub.~d/s.pas"}));
    EXPECT_EQ(r.err, "Skipped 4 backup files\n");

    const CliResult verbose = Run({"--verbose", "--hidden", "t", "t/a.~pa"});
    EXPECT_EQ(Logged(verbose), (Names{"t/.a.batchreplace-x", "t/Makefile", "t/a.pas", "t/a.pas~",
                                      "t/a~.pas", "t/~a.pas", "t/sub.~d/s.pas", "t/a.~pa"}));
    EXPECT_EQ(verbose.err,
              "Skipped backup file t/.~pa\n"
              "Skipped backup file t/Makefile.~\n"
              "Skipped backup file t/a.~pa\n"
              "Skipped backup file t/a.~~p\n"
              "Skipped backup file t/x.b.~c\n"
              "Skipped temporary file t/.a.pas.batchreplace-Ab12Zx\n"
              "Skipped 5 backup files, 1 temporary file\n");
}

// With backups, a second run over the same folder keeps the first run's backups as they are.
TEST_F(WalkTest, ASecondRunWithBackupsLeavesTheFirstOnesBackupsAlone) {
    MakeTree(dir.path(), {"src/a.pas"});
    for (int run = 0; run < 2; ++run) {
        test::CliRun cli{{"--find", "unit", "--replace", "unit2", "--backup", "src"}, dir.path()};
        cli.env = {"HOME=" + home.path()};
        const CliResult r = test::RunCli(cli);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, "unit->unit2\nsrc/a.pas - 1 replacement(s)\n");
    }
    EXPECT_EQ(ReadFile(dir / "src/a.pas"), "unit22\r\n");
    EXPECT_EQ(ReadFile(dir / "src/a.~pa"), "unit2\r\n");
    EXPECT_FALSE(test::Exists(dir / "src/a.~~p"));
}

// A PNG reads as text up to the end-of-file mark in its signature; the NUL bytes after it make
// it binary all the same, so a walk leaves it alone.
TEST_F(WalkTest, APngIsBinaryThoughItsSignatureHoldsAnEndOfFileMark) {
    const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01", 20);
    MakeTree(dir.path(), {"t/"});
    WriteFile(dir / "t/logo.png", png);
    WriteFile(dir / "t/page.html", "<img src=logo.png>\n");
    test::CliRun run{{"--find", "png", "--replace", "jpg", "t"}, dir.path()};
    run.env = {"HOME=" + home.path()};
    const CliResult r = test::RunCli(run);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "png->jpg\nt/page.html - 1 replacement(s)\n");
    EXPECT_EQ(r.err, "Skipped 1 binary file\n");
    EXPECT_EQ(ReadFile(dir / "t/logo.png"), png);
    EXPECT_EQ(ReadFile(dir / "t/page.html"), "<img src=logo.jpg>\r\n");
}

// As root the run is made as user nobody, for whom permission bits count.
TEST_F(WalkTest, KeepGoingTellsEachFailureAndEndsWithOne) {
    if (!test::NobodyCanRunCli()) {
        GTEST_SKIP() << "user nobody cannot reach " << test::CliPath();
    }
    MakeTree(dir.path(), {"t/a.pas", "t/b.pas", "t/c.pas", "t/locked/l.pas"});
    if (::getuid() == 0) {
        Shell("chmod 0755 " + dir.path() + " && chown -R 65534:65534 " + dir.path());
    }
    ASSERT_EQ(::chmod((dir / "t/b.pas").c_str(), 0), 0);
    ASSERT_EQ(::chmod((dir / "t/locked").c_str(), 0), 0);

    const CliResult stops = Run({"t"}, false, true);
    EXPECT_EQ(stops.exitCode, 1);
    EXPECT_EQ(Logged(stops), (Names{"t/a.pas"}));
    EXPECT_EQ(stops.err, "Cannot open file t/b.pas.\nSkipped 1 unreadable folder\n");
    EXPECT_EQ(ReadFile(dir / "t/c.pas"), "unit\n");

    const CliResult goesOn = Run({"--keep-going", "t", "nope.pas"}, false, true);
    EXPECT_EQ(goesOn.exitCode, 1);
    EXPECT_EQ(Logged(goesOn), (Names{"t/a.pas", "t/c.pas"}));
    EXPECT_EQ(goesOn.err,
              "Cannot open file t/b.pas.\nCannot open file nope.pas.\n"
              "Skipped 1 unreadable folder\n");
    EXPECT_EQ(ReadFile(dir / "t/c.pas"), "m\r\n");

    const CliResult allWell = Run({"-k", "t/c.pas"}, false, true);
    EXPECT_EQ(allWell.exitCode, 0) << allWell.err;
}

}  // namespace
}  // namespace br
