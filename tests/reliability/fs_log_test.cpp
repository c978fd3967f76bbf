// The model of what a power cut leaves (fs_log.h), which the power-cut tests stand on: only what
// a flush made durable, and of the rest prefixes in order.
#include "tests/support/fs_log.h"

#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/stat.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "tests/support/snapshot.h"
#include "tests/support/temp_dir.h"

namespace br::test {
namespace {

using Kind = FsOp::Kind;

// Ids 1 and 2 belong to the start tree that LogOf builds, so nodes created by the cases below are
// numbered from 3.
constexpr NodeId kRoot = 1;
constexpr NodeId kOld = 2;  // the file "a", holding "old"

// The defaults suit operations that concern a node alone, such as a write or an fsync. Those that
// add or remove a name pass its folder and the name as well.
FsOp Op(Kind kind, NodeId node, NodeId dir = 0, std::string name = {}) {
    FsOp op;
    op.kind = kind;
    op.node = node;
    op.dir = dir;
    op.name = std::move(name);
    op.mode = 0644;
    return op;
}

// Gives the node and the bytes but no position. "new" written to the file holding "old" is
// expected to read back as "new", not "oldnew".
FsOp Write(NodeId node, std::string data) {
    FsOp op = Op(Kind::Write, node);
    op.data = std::move(data);
    return op;
}

// Both names lie in the root. The node that `to` held before is not looked up, so the caller must
// pass it as `displaced`; with RENAME_EXCHANGE that node ends up under `from`.
FsOp Rename(NodeId node, const std::string& from, const std::string& to, NodeId displaced,
            unsigned flags = 0) {
    FsOp op = Op(Kind::Rename, node, kRoot, from);
    op.toDir = kRoot;
    op.toName = to;
    op.displaced = displaced;
    op.flags = flags;
    return op;
}

// Only the new name is recorded, in toDir and toName; the existing file is given by its node, not
// by a name.
FsOp Link(NodeId node, const std::string& to) {
    FsOp op = Op(Kind::Link, node);
    op.toDir = kRoot;
    op.toName = to;
    return op;
}

// The start tree counts as already durable, which is why a case without any flush still expects
// "a" to hold "old". Operations are added in order, so an operation's place in `ops` is the index
// the log reports for it.
FsLog LogOf(const std::vector<FsOp>& ops) {
    FsState start;
    start.root = kRoot;
    start.nodes[kRoot].type = FsNode::Type::Folder;
    start.nodes[kRoot].entries["a"] = kOld;
    start.nodes[kOld].data = "old";
    FsLog log(start);
    for (const FsOp& op : ops) {
        log.Add(op);
    }
    return log;
}

// Goes through real files, so states are compared by paths and contents alone. Two names of one
// file look the same here as two files with equal bytes.
Snapshot ImageOf(const FsState& state) {
    const TempDir dir;
    WriteImage(state, dir / "image");
    return TakeSnapshot(dir / "image");
}

struct ModelCase {
    const char* name;
    std::vector<FsOp> ops;
    Snapshot durable;  // after all of them
};

class PowerCutModel : public testing::TestWithParam<ModelCase> {};

TEST_P(PowerCutModel, KeepsOnlyWhatWasFlushed) {
    const ModelCase& c = GetParam();
    const FsLog log = LogOf(c.ops);
    EXPECT_EQ(ImageOf(log.Durable(log.size())), c.durable);
    // Whatever was left unflushed, keeping all of it gives what the programs saw.
    EXPECT_EQ(ImageOf(log.CutAt(log.size(), [](std::size_t) { return true; })),
              ImageOf(log.Live(log.size())));
}

// Bytes and names become durable separately: Fsync covers a file's writes, FsyncDir the names in a
// folder. With "b" created and written, Fsync alone leaves no "b" at all, while FsyncDir alone
// leaves "b" empty.
const ModelCase kModelCases[] = {
    {"WriteWithoutFlush", {Write(kOld, "new")}, {{"a", "old"}}},
    {"WriteThenFsync", {Write(kOld, "new"), Op(Kind::Fsync, kOld)}, {{"a", "new"}}},
    {"WriteThenFdatasync", {Write(kOld, "new"), Op(Kind::Fdatasync, kOld)}, {{"a", "new"}}},
    {"FlushOfAnotherFile",
     {Write(kOld, "new"), Op(Kind::Create, 3, kRoot, "b"), Op(Kind::Fsync, 3),
      Op(Kind::FsyncDir, kRoot)},
     {{"a", "old"}, {"b", ""}}},
    {"NewFileWithoutItsFolder",
     {Op(Kind::Create, 3, kRoot, "b"), Write(3, "x"), Op(Kind::Fsync, 3)},
     {{"a", "old"}}},
    {"NewNameBeforeItsBytes",
     {Op(Kind::Create, 3, kRoot, "b"), Write(3, "x"), Op(Kind::FsyncDir, kRoot)},
     {{"a", "old"}, {"b", ""}}},
    {"RenameWithoutTheFolder",
     {Op(Kind::Create, 3, kRoot, "t"), Write(3, "new"), Op(Kind::Fsync, 3),
      Rename(3, "t", "a", kOld)},
     {{"a", "old"}}},
    {"RenameWithTheFolder",
     {Op(Kind::Create, 3, kRoot, "t"), Write(3, "new"), Op(Kind::Fsync, 3),
      Rename(3, "t", "a", kOld), Op(Kind::FsyncDir, kRoot)},
     {{"a", "new"}}},
    {"Exchange",
     {Op(Kind::Create, 3, kRoot, "t"), Write(3, "new"), Op(Kind::Fsync, 3),
      Rename(3, "t", "a", kOld, RENAME_EXCHANGE), Op(Kind::FsyncDir, kRoot)},
     {{"a", "new"}, {"t", "old"}}},
    {"Unlink", {Op(Kind::Unlink, kOld, kRoot, "a"), Op(Kind::FsyncDir, kRoot)}, {}},
    {"LinkThenWrite",
     {Link(kOld, "b"), Op(Kind::FsyncDir, kRoot), Write(kOld, "new"), Op(Kind::Fsync, kOld)},
     {{"a", "new"}, {"b", "new"}}},
    {"SyncAll",
     {Op(Kind::Mkdir, 3, kRoot, "d"), Op(Kind::Create, 4, 3, "b"), Write(4, "x"),
      Op(Kind::SyncAll, 0)},
     {{"a", "old"}, {"d", "<folder>"}, {"d/b", "x"}}},
    {"FlushBeforeTheLastWrite",
     {Write(kOld, "one"), Op(Kind::Fsync, kOld), Write(kOld, "two")},
     {{"a", "one"}}},
};

INSTANTIATE_TEST_SUITE_P(, PowerCutModel, testing::ValuesIn(kModelCases),
                         [](const testing::TestParamInfo<ModelCase>& info) {
                             // This becomes part of the test's name, so each case needs a unique
                             // name of letters, digits and underscores.
                             return info.param.name;
                         });

TEST(PowerCutLog, HardLinksStayOneFile) {
    const FsLog log = LogOf({Link(kOld, "b"), Op(Kind::SyncAll, 0)});
    const TempDir dir;
    WriteImage(log.Durable(log.size()), dir / "image");
    struct stat a {};
    struct stat b {};
    ASSERT_EQ(::stat((dir / "image/a").c_str(), &a), 0);
    ASSERT_EQ(::stat((dir / "image/b").c_str(), &b), 0);
    // Equal contents would not prove a link; only a shared inode number does.
    EXPECT_EQ(a.st_ino, b.st_ino);
}

TEST(PowerCutLog, UnflushedAreWhatNoLaterFlushCovers) {
    const FsLog log = LogOf({Write(kOld, "new"), Op(Kind::Create, 3, kRoot, "b"),
                             Op(Kind::Fsync, kOld), Write(3, "x"), Op(Kind::FsyncDir, kRoot)});
    // Of the operations 0 to 4, the fsync at 2 covers write 0 and the folder flush at 4 covers
    // create 1, which leaves write 3.
    EXPECT_EQ(log.Unflushed(log.size()), (std::vector<std::size_t>{3}));
    // With only the first three operations run, the folder flush has not happened yet, so create 1
    // is still open.
    EXPECT_EQ(log.Unflushed(3), (std::vector<std::size_t>{1}));
    // A boundary is the count of operations just after a flush: those at 2 and 4 give 3 and 5.
    EXPECT_EQ(log.FlushBoundaries(0), (std::vector<std::size_t>{3, 5}));
}

// The names' changes kept are a prefix of them, and so are each file's writes.
TEST(PowerCutLog, KeepsPrefixesInOrder) {
    // No flush occurs, so every change may be lost. By index, 0, 3 and 6 change names, 1, 4 and 7
    // write "a", and 2 and 5 write node 3.
    const FsLog log = LogOf({Op(Kind::Create, 3, kRoot, "b"), Write(kOld, "1"), Write(3, "1"),
                             Op(Kind::Create, 4, kRoot, "c"), Write(kOld, "12"), Write(3, "12"),
                             Op(Kind::Unlink, 4, kRoot, "c"), Write(kOld, "123")});
    // The fixed seed makes a failure repeatable.
    std::mt19937 random(20);
    for (int i = 0; i < 200; ++i) {
        const std::vector<std::size_t> kept = log.PickKept(log.size(), random);
        for (const std::vector<std::size_t>& order :
             {std::vector<std::size_t>{0, 3, 6}, {1, 4, 7}, {2, 5}}) {
            bool gap = false;
            for (const std::size_t change : order) {
                // The binary search relies on PickKept returning its indices in ascending order.
                const bool in = std::binary_search(kept.begin(), kept.end(), change);
                EXPECT_FALSE(in && gap) << "change " << change << " kept after one left out";
                // Once set, gap stays set for the rest of this order: keeping 0 and 6 without 3
                // fails at 6.
                gap = gap || !in;
            }
        }
    }
}

// Cuts that leave the same tree are one image; what a name leads to tells them apart.
TEST(PowerCutLog, FingerprintsTellImagesApart) {
    const FsLog temporary = LogOf({Op(Kind::Create, 3, kRoot, "t"), Write(3, "new"),
                                   Op(Kind::Fsync, 3), Op(Kind::FsyncDir, kRoot)});
    // The temporary file's bytes are flushed before its name: no new image.
    EXPECT_EQ(Fingerprint(temporary.Durable(0)), Fingerprint(temporary.Durable(3)));
    // The fourth operation flushes the folder, so "t" appears in the tree.
    EXPECT_NE(Fingerprint(temporary.Durable(3)), Fingerprint(temporary.Durable(4)));
    // A second file with the same bytes is not a second name of the file.
    const FsLog copy =
        LogOf({Op(Kind::Create, 3, kRoot, "b"), Write(3, "old"), Op(Kind::SyncAll, 0)});
    const FsLog link = LogOf({Link(kOld, "b"), Op(Kind::SyncAll, 0)});
    EXPECT_EQ(ImageOf(copy.Durable(copy.size())), ImageOf(link.Durable(link.size())));
    EXPECT_NE(Fingerprint(copy.Durable(copy.size())), Fingerprint(link.Durable(link.size())));
}

}  // namespace
}  // namespace br::test
