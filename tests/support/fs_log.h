// What a file system was asked to change, in order, and what of it a power cut leaves, in the
// spirit of dm-log-writes and CrashMonkey. The model is what POSIX promises and no more: a
// file's bytes are durable after its fsync or fdatasync (its mode and times after its fsync), a
// folder's names (made, renamed, linked, removed) after the folder's fsync, and everything after
// a sync of the whole file system. Anything else may or may not have reached the disk.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace br::test {

// A file, folder or symbolic link, as long as it exists: inode numbers come back, these never.
using NodeId = std::uint64_t;

struct FsOp {
    enum class Kind {
        Create,     // a new file: dir/name names node, which is empty
        Mkdir,      // a new folder: dir/name names node
        Symlink,    // a new link: dir/name names node, which points to data
        Write,      // data at offset into node
        Truncate,   // node cut or grown to offset bytes
        Chmod,      // node's permission bits become mode
        Utimens,    // node's modification time becomes mtimeNs
        Link,       // toDir/toName names node too
        Unlink,     // dir/name, which named node, goes
        Rmdir,      // the folder dir/name, which was node, goes
        Rename,     // dir/name (node) becomes toDir/toName, displacing what it named (displaced);
                    // with RENAME_EXCHANGE the two swap
        Fsync,      // node's bytes, mode and time are durable
        Fdatasync,  // node's bytes are durable
        FsyncDir,   // the names in folder node are durable
        Flush,      // node was closed: nothing becomes durable
        SyncAll,    // everything is durable
    };
    Kind kind = Kind::Flush;
    NodeId node = 0;
    NodeId dir = 0;
    std::string name;
    NodeId toDir = 0;
    std::string toName;
    NodeId displaced = 0;  // 0: none
    unsigned flags = 0;    // renameat2's
    std::uint64_t offset = 0;
    std::string data;
    std::uint32_t mode = 0;
    // Utimens: the new modification time; the others that change a node: its time after
    // them, -1 where not known.
    std::int64_t mtimeNs = -1;

    // True for the kinds that make something durable.
    bool MakesDurable() const;
    // One line for failure messages, such as "rename 7 dir 2 .a.pas.batchreplace-x1 -> a.pas".
    std::string Describe() const;
};

struct FsNode {
    enum class Type { File, Folder, Link };
    Type type = Type::File;
    std::string data;  // a file's bytes, a link's target
    std::uint32_t mode = 0644;
    std::int64_t mtimeNs = -1;              // -1: not known
    std::map<std::string, NodeId> entries;  // a folder's names
};

// A whole file system: every node that ever existed, named or not, and the root folder.
struct FsState {
    std::map<NodeId, FsNode> nodes;
    NodeId root = 0;

    // Applies a change (not a flush). Where it does not fit this state, as when a power cut
    // kept a rename but not the name it renames, it changes nothing and returns false.
    bool Apply(const FsOp& op);
};

// The changes made to a file system whose state at the start was durable.
class FsLog {
  public:
    FsLog() = default;
    explicit FsLog(FsState initial) : initial_(std::move(initial)) {}

    void Add(FsOp op) { ops_.push_back(std::move(op)); }
    std::size_t size() const { return ops_.size(); }
    const FsOp& operator[](std::size_t i) const { return ops_[i]; }

    // The state after the first count changes, as the programs saw it.
    FsState Live(std::size_t count) const;
    // What a power cut after the first count changes leaves: only what was made durable.
    FsState Durable(std::size_t count) const;
    // The changes among the first count that no flush among them made durable (flushes left
    // out), in order.
    std::vector<std::size_t> Unflushed(std::size_t count) const;
    // A power cut after the first count changes that got the unflushed changes keep picks to
    // the disk as well, in their order.
    FsState CutAt(std::size_t count, const std::function<bool(std::size_t)>& keep) const;
    // Unflushed changes among the first count that a disk may have kept all the same, picked
    // with random: a prefix of the changes to names and modes (a file system's journal keeps
    // their order), and of each file's writes a prefix (pages go to disk whole, each with the
    // writes before). Sorted.
    std::vector<std::size_t> PickKept(std::size_t count, std::mt19937& random) const;
    // The counts right after each flush from change from on: each a state a power cut may
    // leave.
    std::vector<std::size_t> FlushBoundaries(std::size_t from) const;

  private:
    FsState initial_;
    std::vector<FsOp> ops_;
};

// A hash of what the tree below the state's root holds: names, kinds, bytes, permission bits,
// times, and which names are one file. States with the same hash need not be checked twice.
std::size_t Fingerprint(const FsState& state);

// Writes the tree below the state's root into folder, made new there: files with their bytes
// and permission bits, a node with several names as hard links, symbolic links.
void WriteImage(const FsState& state, const std::string& folder);

}  // namespace br::test
