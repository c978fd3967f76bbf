/*
 * Replays a recorded list of file system changes to work out which states a power cut could leave,
 * then hashes such a state or writes it out as real files. FsState::Apply performs one change and
 * underlies the replays. Durable gives what must have survived, Unflushed the changes that may be
 * lost, and CutAt applies chosen ones of these on top; PickKept makes such a choice at random.
 * Nodes and names are separate: a node stays in the map when its last name goes, and what no name
 * reaches from the root is neither hashed nor written.
 */
#include "tests/support/fs_log.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

#include "tests/support/temp_dir.h"

namespace br::test {

// Flush is left out: it counts as a change that alters nothing, so Live and Durable hand it to
// Apply, which accepts it.
bool FsOp::MakesDurable() const {
    return kind == Kind::Fsync || kind == Kind::Fdatasync || kind == Kind::FsyncDir ||
           kind == Kind::SyncAll;
}

// Node 7 renamed from a to b within folder 2 gives "rename 7 in 2 a -> 2 b"; three bytes written
// at 10 give "write 7 3 bytes at 10".
std::string FsOp::Describe() const {
    const std::string n = std::to_string(node);
    const std::string at = " in " + std::to_string(dir) + " " + name;
    const std::string to = " -> " + std::to_string(toDir) + " " + toName;
    switch (kind) {
        case Kind::Create:
            return "create " + n + at;
        case Kind::Mkdir:
            return "mkdir " + n + at;
        case Kind::Symlink:
            return "symlink " + n + at;
        case Kind::Write:
            return "write " + n + " " + std::to_string(data.size()) + " bytes at " +
                   std::to_string(offset);
        case Kind::Truncate:
            return "truncate " + n + " to " + std::to_string(offset);
        case Kind::Chmod:
            return "chmod " + n;
        case Kind::Utimens:
            return "utimens " + n;
        case Kind::Link:
            return "link " + n + to;
        case Kind::Unlink:
            return "unlink " + n + at;
        case Kind::Rmdir:
            return "rmdir " + n + at;
        case Kind::Rename:
            return std::string((flags & RENAME_EXCHANGE) != 0 ? "exchange " : "rename ") + n + at +
                   to;
        case Kind::Fsync:
            return "fsync " + n;
        case Kind::Fdatasync:
            return "fdatasync " + n;
        case Kind::FsyncDir:
            return "fsync folder " + n;
        case Kind::Flush:
            return "close " + n;
        case Kind::SyncAll:
            return "sync all";
    }
    return "?";
}

namespace {

// The names of folder dir; null when dir is no folder here.
std::map<std::string, NodeId>* EntriesOf(FsState& state, NodeId dir) {
    const auto it = state.nodes.find(dir);
    return it == state.nodes.end() || it->second.type != FsNode::Type::Folder ? nullptr
                                                                              : &it->second.entries;
}

// True when name stands for node; node 0 means that the name must be absent.
bool Names(const std::map<std::string, NodeId>& entries, const std::string& name, NodeId node) {
    const auto it = entries.find(name);
    return node == 0 ? it == entries.end() : it != entries.end() && it->second == node;
}

// A new node exists as soon as it is made, durable or not: only its name may be lost.
void AddNode(FsState& state, const FsOp& op) {
    FsNode node;
    node.type = op.kind == FsOp::Kind::Mkdir     ? FsNode::Type::Folder
                : op.kind == FsOp::Kind::Symlink ? FsNode::Type::Link
                                                 : FsNode::Type::File;
    node.mode = op.mode;
    node.mtimeNs = op.mtimeNs;
    if (op.kind == FsOp::Kind::Symlink) {
        node.data = op.data;
    }
    // emplace leaves a node that is already there as it is. CutAt relies on this: Durable has put
    // the node in, perhaps with flushed bytes, and applying its creation again must add only the
    // name.
    state.nodes.emplace(op.node, std::move(node));
}

}  // namespace

bool FsState::Apply(const FsOp& op) {
    using Kind = FsOp::Kind;
    const auto node = nodes.find(op.node);
    switch (op.kind) {
        case Kind::Create:
        case Kind::Mkdir:
        case Kind::Symlink: {
            AddNode(*this, op);
            auto* entries = EntriesOf(*this, op.dir);
            if (entries == nullptr) {
                return false;
            }
            (*entries)[op.name] = op.node;
            return true;
        }
        case Kind::Write:
            if (node == nodes.end()) {
                return false;
            }
            // A write past the end fills the gap with zeros: 2 bytes at offset 5 of a 3-byte file
            // make it 7 long, bytes 3 and 4 zero. Without the resize, replace would throw for an
            // offset past the end. A write inside the file keeps its length.
            if (node->second.data.size() < op.offset + op.data.size()) {
                node->second.data.resize(op.offset + op.data.size(), '\0');
            }
            node->second.data.replace(op.offset, op.data.size(), op.data);
            node->second.mtimeNs = op.mtimeNs;
            return true;
        case Kind::Truncate:
            if (node == nodes.end()) {
                return false;
            }
            node->second.data.resize(op.offset, '\0');
            node->second.mtimeNs = op.mtimeNs;
            return true;
        case Kind::Chmod:
            if (node == nodes.end()) {
                return false;
            }
            node->second.mode = op.mode;
            return true;
        case Kind::Utimens:
            if (node == nodes.end()) {
                return false;
            }
            node->second.mtimeNs = op.mtimeNs;
            return true;
        case Kind::Link: {
            auto* entries = EntriesOf(*this, op.toDir);
            if (entries == nullptr || node == nodes.end()) {
                return false;
            }
            (*entries)[op.toName] = op.node;
            return true;
        }
        case Kind::Unlink:
        case Kind::Rmdir: {
            auto* entries = EntriesOf(*this, op.dir);
            // The name must still stand for the node that the log recorded, so that a cut which
            // lost an earlier change does not remove some other file's name.
            if (entries == nullptr || !Names(*entries, op.name, op.node)) {
                return false;
            }
            // Only the name goes. The node stays for its other names and for a later fsync through
            // a descriptor still open.
            entries->erase(op.name);
            return true;
        }
        case Kind::Rename: {
            auto* from = EntriesOf(*this, op.dir);
            auto* to = EntriesOf(*this, op.toDir);
            if (from == nullptr || to == nullptr || !Names(*from, op.name, op.node)) {
                return false;
            }
            // Both names are checked before either changes, so a swap happens whole or not at all:
            // a=7 and b=9 become a=9 and b=7.
            if ((op.flags & RENAME_EXCHANGE) != 0) {
                if (!Names(*to, op.toName, op.displaced)) {
                    return false;
                }
                (*from)[op.name] = op.displaced;
                (*to)[op.toName] = op.node;
                return true;
            }
            // Erased before the new name is set: both folders may be the same map, and a rename of
            // a name to itself must leave it there. Whatever toName stood for is simply replaced.
            from->erase(op.name);
            (*to)[op.toName] = op.node;
            return true;
        }
        case Kind::Fsync:
        case Kind::Fdatasync:
        case Kind::FsyncDir:
        case Kind::Flush:
        case Kind::SyncAll:
            return true;
    }
    return false;
}

// A count past the end means the whole log. In the full sequence each change must fit, so a misfit
// shows that the log and the initial state disagree, and it throws; CutAt, where misfits are
// expected, ignores them.
FsState FsLog::Live(std::size_t count) const {
    FsState live = initial_;
    for (std::size_t i = 0; i < count && i < ops_.size(); ++i) {
        if (!ops_[i].MakesDurable() && !live.Apply(ops_[i])) {
            throw std::logic_error("the log does not fit at change " + std::to_string(i) + ": " +
                                   ops_[i].Describe());
        }
    }
    return live;
}

// Two states advance side by side: live takes each change, durable only what a flush copies over
// from live. Copying the node's current content covers all the changes to it before the flush,
// however many there were.
FsState FsLog::Durable(std::size_t count) const {
    using Kind = FsOp::Kind;
    FsState live = initial_;
    FsState durable = initial_;
    for (std::size_t i = 0; i < count && i < ops_.size(); ++i) {
        const FsOp& op = ops_[i];
        if (!op.MakesDurable()) {
            if (!live.Apply(op)) {
                throw std::logic_error("the log does not fit at change " + std::to_string(i) +
                                       ": " + op.Describe());
            }
            // The node goes in without its name, so that a later fsync has somewhere to put the
            // bytes. After create, write and fsync of a file, durable holds its bytes, but no name
            // leads to them until its folder is flushed.
            if (op.kind == Kind::Create || op.kind == Kind::Mkdir || op.kind == Kind::Symlink) {
                AddNode(durable, op);
            }
            continue;
        }
        if (op.kind == Kind::SyncAll) {
            durable = live;
            continue;
        }
        const auto from = live.nodes.find(op.node);
        const auto to = durable.nodes.find(op.node);
        // A flush of a node missing from either state is passed over, not treated as an error.
        if (from == live.nodes.end() || to == durable.nodes.end()) {
            continue;
        }
        // An fsync of a folder may be logged as a plain Fsync, so the node's type counts as well
        // as the kind of flush.
        if (op.kind == Kind::FsyncDir || from->second.type == FsNode::Type::Folder) {
            to->second.entries = from->second.entries;
        } else {
            to->second.data = from->second.data;
        }
        // After an Fdatasync the mode and time stay as they last became durable.
        if (op.kind == Kind::Fsync) {
            to->second.mode = from->second.mode;
            to->second.mtimeNs = from->second.mtimeNs;
        }
    }
    return durable;
}

// For write, fsync, write on one file (changes 0, 1, 2) the walk meets 2 first and finds no flush,
// then notes the fsync, then finds 0 covered by it: the result is just 2.
std::vector<std::size_t> FsLog::Unflushed(std::size_t count) const {
    using Kind = FsOp::Kind;
    count = std::min(count, ops_.size());
    // Going backwards: what the flushes after a change made durable.
    std::map<NodeId, int> flushed;  // 1: bytes, 2: bytes, mode and times, or names
    bool all = false;
    std::vector<std::size_t> unflushed;
    // The test comes before the decrement, so the unsigned index handles change 0 and then stops
    // without wrapping round.
    for (std::size_t i = count; i-- > 0;) {
        const FsOp& op = ops_[i];
        // Whether a flush later in the log covers node at this level or a higher one; a SyncAll
        // already met covers all nodes.
        const auto has = [&](NodeId node, int level) {
            const auto it = flushed.find(node);
            return all || (it != flushed.end() && it->second >= level);
        };
        bool durable = false;
        switch (op.kind) {
            case Kind::SyncAll:
                all = true;
                continue;
            case Kind::Fsync:
            case Kind::FsyncDir:
                flushed[op.node] = 2;
                continue;
            case Kind::Fdatasync:
                // The maximum keeps a 2 from an fsync later in the log, which an earlier fdatasync
                // must not lower to 1. A node not met before starts at 0.
                flushed[op.node] = std::max(flushed[op.node], 1);
                continue;
            case Kind::Flush:
                continue;
            case Kind::Write:
            case Kind::Truncate:
                durable = has(op.node, 1);
                break;
            case Kind::Chmod:
            case Kind::Utimens:
                durable = has(op.node, 2);
                break;
            case Kind::Link:
                durable = has(op.toDir, 2);
                break;
            case Kind::Rename:
                // A move touches two folders, and flushing one makes just its half durable, so
                // both must have been flushed.
                durable = has(op.dir, 2) && has(op.toDir, 2);
                break;
            case Kind::Create:
            case Kind::Mkdir:
            case Kind::Symlink:
            case Kind::Unlink:
            case Kind::Rmdir:
                durable = has(op.dir, 2);
                break;
        }
        if (!durable) {
            unflushed.push_back(i);
        }
    }
    // Collected from last to first, so turned round into the log's order, in which CutAt applies
    // them.
    return {unflushed.rbegin(), unflushed.rend()};
}

// keep is asked about each unflushed change by its index in the log. A kept change may rest on one
// that was dropped, such as a rename whose file never got its name; Apply then returns false and
// the change is skipped on purpose.
FsState FsLog::CutAt(std::size_t count, const std::function<bool(std::size_t)>& keep) const {
    FsState state = Durable(count);
    for (const std::size_t i : Unflushed(count)) {
        if (keep(i)) {
            (void)state.Apply(ops_[i]);
        }
    }
    return state;
}

// With name changes 1, 4, 6 and writes 2, 5 to one file, drawing 2 and 1 keeps 1, 4 and 2,
// returned as 1, 2, 4. Files are drawn in the order of their node ids, so the same generator state
// leads to the same picks.
std::vector<std::size_t> FsLog::PickKept(std::size_t count, std::mt19937& random) const {
    std::vector<std::size_t> names;
    std::map<NodeId, std::vector<std::size_t>> writes;
    for (const std::size_t i : Unflushed(count)) {
        const FsOp& op = ops_[i];
        if (op.kind == FsOp::Kind::Write || op.kind == FsOp::Kind::Truncate) {
            writes[op.node].push_back(i);
        } else {
            names.push_back(i);
        }
    }
    // Both ends are included: 0 keeps none of the changes, changes.size() all of them.
    const auto prefix = [&](const std::vector<std::size_t>& changes) {
        return std::uniform_int_distribution<std::size_t>(0, changes.size())(random);
    };
    std::vector<std::size_t> kept(names.begin(), names.begin() + prefix(names));
    for (const auto& [node, changes] : writes) {
        kept.insert(kept.end(), changes.begin(), changes.begin() + prefix(changes));
    }
    std::sort(kept.begin(), kept.end());
    return kept;
}

// Each result is a count, not an index: a flush at index 4 gives 5, so that Durable(5) takes it
// in.
std::vector<std::size_t> FsLog::FlushBoundaries(std::size_t from) const {
    std::vector<std::size_t> counts;
    for (std::size_t i = from; i < ops_.size(); ++i) {
        if (ops_[i].MakesDurable()) {
            counts.push_back(i + 1);
        }
    }
    return counts;
}

namespace {

// Appends the tree to out as text, depth first. Entries come sorted by name and node ids are left
// out, so equal trees numbered differently give the same text. Zero bytes end the fields, and the
// data's length precedes the data, so that neighbouring fields cannot be mistaken for one another.
void Describe(const FsState& state, NodeId id, const std::string& path,
              std::map<NodeId, std::string>& seen, std::string& out) {
    const FsNode& node = state.nodes.at(id);
    out += path + '\0';
    // A further name of a node refers to the first path: with /a and /b one file, /b is followed
    // by "=/a". This also ends the recursion should a folder be reached again.
    if (const auto first = seen.find(id); first != seen.end()) {
        out += "=" + first->second + '\0';
        return;
    }
    seen.emplace(id, path);
    out += std::to_string(static_cast<int>(node.type)) + " " + std::to_string(node.mode) + " " +
           std::to_string(node.mtimeNs) + " " + std::to_string(node.data.size()) + '\0';
    out += node.data;
    for (const auto& [name, child] : node.entries) {
        Describe(state, child, path + "/" + name, seen, out);
    }
}

}  // namespace

// The text starts at the root with an empty path, so nodes without a name there, such as a file
// whose creation was lost, make no difference.
std::size_t Fingerprint(const FsState& state) {
    std::map<NodeId, std::string> seen;
    std::string out;
    Describe(state, state.root, "", seen, out);
    return std::hash<std::string>{}(out);
}

namespace {

// The first path that reaches a node creates it and is noted in written; a later one becomes a
// hard link to that path.
void WriteNode(const FsState& state, NodeId id, const std::string& path,
               std::map<NodeId, std::string>& written) {
    const FsNode& node = state.nodes.at(id);
    if (const auto seen = written.find(id); seen != written.end()) {
        // A folder has one name; a cut that kept a folder's move in one parent and not in the
        // other shows it in both, and it is written once.
        if (node.type == FsNode::Type::Folder) {
            return;
        }
        if (::link(seen->second.c_str(), path.c_str()) != 0) {
            throw std::runtime_error("cannot link " + path);
        }
        return;
    }
    written.emplace(id, path);
    switch (node.type) {
        case FsNode::Type::Folder:
            // Open to its owner for now: the recorded mode may forbid adding entries, so it is set
            // after the children are written.
            if (::mkdir(path.c_str(), 0700) != 0) {
                throw std::runtime_error("cannot make " + path);
            }
            for (const auto& [name, child] : node.entries) {
                WriteNode(state, child, path + "/" + name, written);
            }
            break;
        // Returns instead of breaking: chmod follows symbolic links and would change the target's
        // mode.
        case FsNode::Type::Link:
            if (::symlink(node.data.c_str(), path.c_str()) != 0) {
                throw std::runtime_error("cannot make " + path);
            }
            return;
        case FsNode::Type::File:
            WriteFile(path, node.data);
            break;
    }
    ::chmod(path.c_str(), node.mode & 07777);
    // Set last, because adding entries changes a folder's modification time. An unknown time (-1)
    // leaves the one the file got here, and UTIME_OMIT leaves the access time alone. 1'500'000'000
    // ns splits into 1 s and 500'000'000 ns.
    if (node.mtimeNs >= 0) {
        const timespec times[2] = {{0, UTIME_OMIT},
                                   {node.mtimeNs / 1'000'000'000, node.mtimeNs % 1'000'000'000}};
        ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
}

}  // namespace

// A folder that already exists makes mkdir fail and this throw, so an image never mixes with older
// files. The root's own mode and time are not applied to folder.
void WriteImage(const FsState& state, const std::string& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0) {
        throw std::runtime_error("cannot make " + folder);
    }
    std::map<NodeId, std::string> written;
    // The root counts as written under folder's path, so WriteNode would not make it a second
    // time.
    written.emplace(state.root, folder);
    for (const auto& [name, child] : state.nodes.at(state.root).entries) {
        WriteNode(state, child, folder + "/" + name, written);
    }
}

}  // namespace br::test
