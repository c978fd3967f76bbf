// git's index read straight from its file, against libgit2 reading the same file: in every form
// git writes, the reader gives libgit2's paths or leaves the file to libgit2, and it reads the
// common forms itself.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "engine/walk/git_index.h"
#include "tests/support/libgit2_index.h"
#include "tests/support/temp_dir.h"

namespace br {
namespace {

using test::LibgitIndexPaths;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

constexpr const char* kEmptyBlob = "e69de29bb2d1d6434b8b29ae775ad8c2e48c5391";

std::optional<std::vector<std::string>> ReaderPaths(const std::string& gitFolder) {
    const std::optional<IndexPaths> read = ReadIndexPaths(gitFolder + "/index");
    if (!read) {
        return std::nullopt;
    }
    return std::vector<std::string>(read->paths.begin(), read->paths.end());
}

// The index file with a path's bytes changed in place and its checksum made anew: names that
// git never writes.
std::string WithPathChanged(std::string bytes, const std::string& from, const std::string& to) {
    const std::size_t at = bytes.find(from + '\0');
    EXPECT_NE(at, std::string::npos);
    bytes.replace(at, from.size(), to);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(bytes.data(), bytes.size() - 20, digest, &size, EVP_sha1(), nullptr);
    bytes.replace(bytes.size() - 20, 20, reinterpret_cast<const char*>(digest), 20);
    return bytes;
}

class GitIndex : public testing::Test {
  protected:
    void SetUp() override {
        Git("init -q");
        Git("hash-object -w --stdin </dev/null >/dev/null");
    }
    void Git(const std::string& command) const {
        const std::string line =
            "cd '" + dir.path() +
            "' && git -c user.name=t -c user.email=t@t -c advice.detachedHead=0 " + command;
        ASSERT_EQ(std::system(line.c_str()), 0) << command;
    }
    // Adds a path to the index alone, as an empty file, whether or not it is in the work tree.
    void Add(const std::string& path) const {
        Git(std::string("update-index --add --cacheinfo 100644,") + kEmptyBlob + ",'" + path + "'");
    }
    std::string GitFolder() const { return dir / ".git"; }
    // Names of every kind git takes, with lengths around the entry's 12-bit length field.
    void AddManyNames() const {
        const std::string longFolder(200, 'd');
        for (const std::string& path :
             {std::string("a"), std::string("b c.pas"), std::string("dir/x.pas"),
              std::string("dir/y/z.pas"), std::string("dir-x"),
              std::string("\xc3\xbc/\xc3\xa9.txt"), std::string(".gitignore"),
              std::string(".github/w.yml"), std::string(".gitx/y"), std::string("git/a"),
              longFolder + "/" + std::string(4094 - 201, 'e'),
              longFolder + "/" + std::string(4095 - 201, 'e'),
              longFolder + "/" + std::string(4300 - 201, 'e')}) {
            Add(path);
        }
    }

    TempDir dir;
};

TEST_F(GitIndex, GivesLibgit2sPathsInEachFormGitWrites) {
    AddManyNames();
    const std::string longest = std::string(200, 'd') + "/" + std::string(4300 - 201, 'e');
    const struct {
        const char* what;
        std::string command;         // what changes the index before it is read
        bool readHere;               // false: libgit2 refuses it, and so must the reader
        const char* extension = "";  // one the index then holds
    } forms[] = {
        {"version 2", "update-index --index-version 2", true},
        {"with a cached tree", "commit -qm first", true, "TREE"},
        {"version 3: skip-worktree", "update-index --skip-worktree a", true},
        {"intent-to-add", "add -N --force new.pas", true},
        // libgit2 takes no path of more than 4096 bytes from a version 4 index.
        {"version 4 with a path of 4300 bytes", "update-index --index-version 4", false},
        {"version 4", "update-index --force-remove '" + longest + "'", true},
        {"version 4, more names",
         "update-index --add --cacheinfo 100644," + std::string(kEmptyBlob) + ",dir/y/zz.pas",
         true},
        {"an untracked cache", "-c core.untrackedCache=true status -uall >/dev/null", true, "UNTR"},
        {"version 2 again", "update-index --index-version 2", true},
    };
    WriteFile(dir / "new.pas", "");
    for (const auto& form : forms) {
        Git(form.command);
        const std::optional<std::vector<std::string>> expected = LibgitIndexPaths(GitFolder());
        EXPECT_EQ(expected.has_value(), form.readHere) << form.what;
        EXPECT_EQ(ReaderPaths(GitFolder()), expected) << form.what;
        EXPECT_NE(ReadFile(GitFolder() + "/index").find(form.extension), std::string::npos)
            << form.what;
    }
}

// A merge in conflict puts each stage of a path in the index; once resolved, the index keeps
// what was undone (an extension the reader leaves to libgit2).
TEST_F(GitIndex, StagesOfAConflictStandEachAndResolvedOnesGoToLibgit2) {
    WriteFile(dir / "f.pas", "base\n");
    Git("add f.pas && git commit -qm base && git checkout -qb side");
    WriteFile(dir / "f.pas", "side\n");
    Git("commit -qam side && git checkout -q -");
    WriteFile(dir / "f.pas", "main\n");
    Git("commit -qam main");
    Git("merge -q side >/dev/null 2>&1 || true");
    std::optional<std::vector<std::string>> read = ReaderPaths(GitFolder());
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, std::vector<std::string>({"f.pas", "f.pas", "f.pas"}));
    EXPECT_EQ(*read, LibgitIndexPaths(GitFolder()));

    Git("add f.pas");
    EXPECT_EQ(ReaderPaths(GitFolder()), std::nullopt);
    EXPECT_EQ(LibgitIndexPaths(GitFolder()), std::vector<std::string>({"f.pas"}));
}

// What the reader cannot vouch for goes to libgit2: whatever libgit2 then makes of it, the walk
// takes as before.
TEST_F(GitIndex, LeavesToLibgit2WhatItCannotVouchFor) {
    AddManyNames();
    Git("commit -qm first");
    const std::string index = GitFolder() + "/index";
    const std::string whole = ReadFile(index);
    ASSERT_TRUE(ReaderPaths(GitFolder()));

    const struct {
        const char* what;
        std::string bytes;
    } damaged[] = {
        {"a byte changed",
         [&] {
             std::string bytes = whole;
             bytes[100] ^= 1;
             return bytes;
         }()},
        {"cut short", whole.substr(0, whole.size() - 7)},
        {"empty", ""},
        {"another version",
         [&] {
             std::string bytes = whole;
             bytes[7] = 5;
             return bytes;
         }()},
    };
    for (const auto& d : damaged) {
        WriteFile(index, d.bytes);
        EXPECT_EQ(ReaderPaths(GitFolder()), std::nullopt) << d.what;
    }
    WriteFile(index, whole);

    // An index split in two files: an extension git requires its readers to know.
    Git("update-index --split-index");
    ASSERT_NE(ReadFile(index).find("link"), std::string::npos);
    EXPECT_EQ(ReaderPaths(GitFolder()), std::nullopt);
    Git("update-index --no-split-index");
    ASSERT_TRUE(ReaderPaths(GitFolder()));

    // A name changed in place is read as it now stands, and so are those below, but that libgit2
    // refuses them, or may refuse them with core.protectNTFS or core.protectHFS.
    Add("qq/x.pas");
    WriteFile(index, WithPathChanged(ReadFile(index), "qq/x.pas", "zz/x.pas"));
    const std::optional<std::vector<std::string>> changed = ReaderPaths(GitFolder());
    ASSERT_TRUE(changed);
    EXPECT_TRUE(std::binary_search(changed->begin(), changed->end(), "zz/x.pas"));
    EXPECT_EQ(changed, LibgitIndexPaths(GitFolder()));
    Git("update-index --force-remove zz/x.pas");
    for (const char* path : {"../x.pas", ".GIT/x.pas", ".git./x.pas", "GIT~1/x.pas",
                             ".g\xe2\x80\x8cit/x.pas", "a//x.pas", "./a/x.pas"}) {
        const std::string from = std::string(std::string_view(path).size() - 6, 'q') + "/x.pas";
        Add(from);
        const std::string added = ReadFile(index);
        WriteFile(index, WithPathChanged(added, from, path));
        EXPECT_EQ(ReaderPaths(GitFolder()), std::nullopt) << path;
        if (path[0] == '.' && path[1] != 'g') {
            EXPECT_EQ(LibgitIndexPaths(GitFolder()), std::nullopt) << path;
        }
        WriteFile(index, added);
        Git("update-index --force-remove '" + from + "'");
    }

    // An index that keeps folders alone (a sparse index): another such extension.
    Git("sparse-checkout set --cone --sparse-index dir >/dev/null 2>&1");
    ASSERT_NE(ReadFile(index).find("sdir"), std::string::npos);
    EXPECT_EQ(ReaderPaths(GitFolder()), std::nullopt);
    EXPECT_EQ(LibgitIndexPaths(GitFolder()), std::nullopt);
    // A missing index, as in a repository just made.
    ::unlink(index.c_str());
    EXPECT_EQ(ReaderPaths(GitFolder()), std::nullopt);
}

}  // namespace
}  // namespace br
