// Serves a FUSE mount by carrying out its calls on a backing folder, and logs changes and flushes.
// The constructor reads the backing tree into the log's first state, gives every inode a node
// number, mounts, and starts a thread running fuse_loop. On that thread the handlers for changes
// do the real system call first and, when it succeeds, add an FsOp that names nodes by number, so
// renames do not confuse the log. The log and the miss count are shared with the tests under
// Impl's mutex, while the inode table and the handles belong to the loop. Unmounting ends the
// loop, after which Finish returns the log.
#define FUSE_USE_VERSION 35

#include "tests/support/recording_fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <fuse.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "tests/support/temp_dir.h"

namespace br::test {

namespace {

std::int64_t MtimeNs(const struct stat& st) {
    // Widened to 64 bits before multiplying: 1 s and 500'000'000 ns give 1'500'000'000.
    return std::int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec;
}

// What the kernel's open file or folder is here.
struct Handle {
    int fd = -1;
    // Fixed at open, so writes and flushes find their node even after the file was renamed or
    // removed.
    NodeId node = 0;
    bool append = false;
    // Set for an open folder only. The fd is then the stream's own descriptor, which closedir
    // closes, so it must not be closed separately.
    DIR* dir = nullptr;
};

}  // namespace

// Handlers reach this through libfuse's private_data, so it must stay at one address and outlive
// the loop: ~RecordingFs joins the thread before impl_ is freed.
struct RecordingFs::Impl {
    // A mount torn down under a file still open (a lazy unmount) never sees its release: what
    // is left is closed here.
    ~Impl() {
        for (Handle* h : handles) {
            if (h->dir != nullptr) {
                ::closedir(h->dir);
            } else {
                ::close(h->fd);
            }
            delete h;
        }
    }
    // The set owns the handle until Release or ReleaseDir hands it to DeleteHandle.
    Handle* NewHandle(Handle h) {
        auto* made = new Handle(h);
        handles.insert(made);
        return made;
    }
    // Frees the record only. The caller closes the descriptor or stream first, as it is reached
    // through h.
    void DeleteHandle(Handle* h) {
        handles.erase(h);
        delete h;
    }
    std::unordered_set<Handle*> handles;  // used by the thread that serves the mount only
    std::string backing;
    std::string mountPoint;
    mutable std::mutex mutex;  // log, misses: the tests read them while the mount serves
    FsLog log;
    std::size_t misses = 0;
    // Only the thread that serves the mount uses these.
    std::unordered_map<ino_t, NodeId> ids;
    // Starts at 1, because IdAt uses 0 for a path that does not exist.
    NodeId next = 1;
    fuse* fs = nullptr;
    std::thread loop;
    bool mounted = false;

    // FUSE paths begin with a slash, so joining is enough: "/tmp/b" and "/d/f" give "/tmp/b/d/f".
    std::string Real(const char* path) const { return backing + path; }

    // Replaces any entry the inode number had. A file system may give a removed file's number to a
    // new file, which must still become a node of its own.
    NodeId NewId(ino_t ino) {
        ids[ino] = next;
        return next++;
    }
    // An unknown inode counts as a miss but still gets a number, so later records of it agree with
    // each other. That branch takes the mutex, which is not recursive: do not call this, IdAt or
    // Place while holding it.
    NodeId IdOf(ino_t ino) {
        const auto it = ids.find(ino);
        if (it != ids.end()) {
            return it->second;
        }
        const std::lock_guard<std::mutex> lock(mutex);
        ++misses;
        return NewId(ino);
    }
    // The node at path in the backing folder; 0 when there is none.
    NodeId IdAt(const std::string& real) {
        struct stat st {};
        // lstat, so that a symbolic link is a node itself and is not taken for its target.
        return ::lstat(real.c_str(), &st) == 0 ? IdOf(st.st_ino) : 0;
    }
    // The folder a path is in, and its last name.
    std::pair<NodeId, std::string> Place(const char* path) {
        const std::string p = path;
        const std::size_t slash = p.rfind('/');
        // For "/d/f" the slash is at 2, giving the node of "/d" and "f". For "/a" it is at 0, and
        // the length of 1 keeps "/" as the folder.
        return {IdAt(backing + p.substr(0, slash == 0 ? 1 : slash)), p.substr(slash + 1)};
    }
    void Record(FsOp op) {
        const std::lock_guard<std::mutex> lock(mutex);
        log.Add(std::move(op));
    }
    // A node just made at path.
    void Created(const char* path, FsOp::Kind kind, std::string data = {}) {
        // Runs after the backing folder has the new entry, since inode, mode and time are read
        // back from there.
        struct stat st {};
        if (::lstat(Real(path).c_str(), &st) != 0) {
            const std::lock_guard<std::mutex> lock(mutex);
            ++misses;
            return;
        }
        FsOp op;
        op.kind = kind;
        std::tie(op.dir, op.name) = Place(path);
        // NewId and not IdOf: the inode number may still be in the table from a file since
        // removed.
        op.node = NewId(st.st_ino);
        // The mode as made, after the umask. The mask drops the file type and keeps the
        // permission, set-ID and sticky bits: 0100644 becomes 0644.
        op.mode = st.st_mode & 07777;
        op.mtimeNs = MtimeNs(st);
        op.data = std::move(data);
        Record(std::move(op));
    }
};

namespace {

using Impl = RecordingFs::Impl;

// Works only inside a FUSE callback, where libfuse has a context for the thread.
Impl& Self() {
    return *static_cast<Impl*>(fuse_get_context()->private_data);
}

Handle& H(const fuse_file_info* fi) {
    // fh holds the pointer stored by OpenHandle or OpenDir, valid until the matching release.
    return *reinterpret_cast<Handle*>(fi->fh);
}

int Result(int r) {
    // FUSE wants errors as negative errno values. errno is read here, so the system call must be
    // the argument itself, with nothing in between.
    return r == 0 ? 0 : -errno;
}

// The node a call names: by its open handle where it has one, else by its path.
NodeId NodeOf(const char* path, const fuse_file_info* fi) {
    // The handle goes first because path may be null when there is one (nullpath_ok).
    return fi != nullptr ? H(fi).node : Self().IdAt(Self().Real(path));
}

FsOp Op(FsOp::Kind kind, NodeId node) {
    FsOp op;
    op.kind = kind;
    op.node = node;
    return op;
}

void* Init(fuse_conn_info* /*conn*/, fuse_config* cfg) {
    cfg->use_ino = 1;      // hard links show as one file
    cfg->hard_remove = 1;  // a file removed while open goes, as it would on disk
    // Lets libfuse pass a null path along with an open handle, so handlers given fi must go by it.
    cfg->nullpath_ok = 1;
    // With the three timeouts at 0 the kernel keeps no names, failed lookups or attributes, and
    // asks again each time.
    cfg->entry_timeout = 0;
    cfg->negative_timeout = 0;
    cfg->attr_timeout = 0;
    cfg->direct_io = 1;  // every write reaches the log as written
    // What init returns becomes the private_data of later calls, which Self depends on.
    return fuse_get_context()->private_data;
}

int GetAttr(const char* path, struct stat* st, fuse_file_info* fi) {
    return Result(fi != nullptr ? ::fstat(H(fi).fd, st) : ::lstat(Self().Real(path).c_str(), st));
}

int Access(const char* path, int mask) {
    return Result(::access(Self().Real(path).c_str(), mask));
}

int ReadLink(const char* path, char* buf, size_t size) {
    // readlink adds no terminator, so one byte is kept back for it.
    const ssize_t n = ::readlink(Self().Real(path).c_str(), buf, size - 1);
    if (n < 0) {
        return -errno;
    }
    buf[n] = '\0';
    return 0;
}

int MkNod(const char* path, mode_t mode, dev_t rdev) {
    const std::string real = Self().Real(path);
    int r = 0;
    if (S_ISREG(mode)) {
        // O_EXCL makes a name already taken fail with EEXIST, as mknod does.
        const int fd = ::open(real.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, mode);
        r = fd < 0 ? -1 : ::close(fd);
    } else {
        r = ::mknod(real.c_str(), mode, rdev);
    }
    if (r != 0) {
        return -errno;
    }
    Self().Created(path, FsOp::Kind::Create);
    return 0;
}

int MkDir(const char* path, mode_t mode) {
    if (::mkdir(Self().Real(path).c_str(), mode) != 0) {
        return -errno;
    }
    Self().Created(path, FsOp::Kind::Mkdir);
    return 0;
}

int SymLink(const char* target, const char* path) {
    if (::symlink(target, Self().Real(path).c_str()) != 0) {
        return -errno;
    }
    // The link's target is logged as the node's data, as ReadTree does for links already there.
    Self().Created(path, FsOp::Kind::Symlink, target);
    return 0;
}

int RemoveName(const char* path, FsOp::Kind kind) {
    Impl& self = Self();
    const std::string real = self.Real(path);
    // Looked up before the removal: afterwards the name is gone and IdAt would return 0.
    FsOp op = Op(kind, self.IdAt(real));
    if ((kind == FsOp::Kind::Rmdir ? ::rmdir(real.c_str()) : ::unlink(real.c_str())) != 0) {
        return -errno;
    }
    // The parent folder outlives the removed name, so it can still be looked up here.
    std::tie(op.dir, op.name) = self.Place(path);
    self.Record(std::move(op));
    return 0;
}

int Unlink(const char* path) {
    return RemoveName(path, FsOp::Kind::Unlink);
}

int RmDir(const char* path) {
    return RemoveName(path, FsOp::Kind::Rmdir);
}

int Rename(const char* from, const char* to, unsigned int flags) {
    Impl& self = Self();
    // Both nodes are looked up before the rename, since afterwards the names lead elsewhere.
    // displaced is 0 when nothing was at the new name.
    FsOp op = Op(FsOp::Kind::Rename, self.IdAt(self.Real(from)));
    op.displaced = self.IdAt(self.Real(to));
    op.flags = flags;
    if (::renameat2(AT_FDCWD, self.Real(from).c_str(), AT_FDCWD, self.Real(to).c_str(), flags) !=
        0) {
        return -errno;
    }
    // Two names of one file: rename leaves both.
    if (op.node == op.displaced && (flags & RENAME_EXCHANGE) == 0) {
        return 0;
    }
    std::tie(op.dir, op.name) = self.Place(from);
    std::tie(op.toDir, op.toName) = self.Place(to);
    self.Record(std::move(op));
    return 0;
}

int Link(const char* from, const char* to) {
    Impl& self = Self();
    if (::link(self.Real(from).c_str(), self.Real(to).c_str()) != 0) {
        return -errno;
    }
    // The new name has the inode of the old one, so this finds the node already known and no new
    // number is given.
    FsOp op = Op(FsOp::Kind::Link, self.IdAt(self.Real(to)));
    std::tie(op.toDir, op.toName) = self.Place(to);
    self.Record(std::move(op));
    return 0;
}

// The node's modification time as it is now; -1 when it cannot be known.
std::int64_t MtimeOf(const char* path, fuse_file_info* fi) {
    struct stat st {};
    return GetAttr(path, &st, fi) == 0 ? MtimeNs(st) : -1;
}

// The node's permission bits as they are now: chown may clear set-user-ID bits.
void RecordMode(const char* path, fuse_file_info* fi) {
    struct stat st {};
    if (GetAttr(path, &st, fi) == 0) {
        FsOp op = Op(FsOp::Kind::Chmod, NodeOf(path, fi));
        op.mode = st.st_mode & 07777;
        Self().Record(std::move(op));
    }
}

int ChMod(const char* path, mode_t mode, fuse_file_info* fi) {
    if ((fi != nullptr ? ::fchmod(H(fi).fd, mode) : ::chmod(Self().Real(path).c_str(), mode)) !=
        0) {
        return -errno;
    }
    RecordMode(path, fi);
    return 0;
}

int ChOwn(const char* path, uid_t uid, gid_t gid, fuse_file_info* fi) {
    if ((fi != nullptr ? ::fchown(H(fi).fd, uid, gid)
                       : ::lchown(Self().Real(path).c_str(), uid, gid)) != 0) {
        return -errno;
    }
    // Only the resulting mode is logged; the new owner and group are not.
    RecordMode(path, fi);
    return 0;
}

int Truncate(const char* path, off_t size, fuse_file_info* fi) {
    const NodeId node = NodeOf(path, fi);
    if ((fi != nullptr ? ::ftruncate(H(fi).fd, size)
                       : ::truncate(Self().Real(path).c_str(), size)) != 0) {
        return -errno;
    }
    FsOp op = Op(FsOp::Kind::Truncate, node);
    op.offset = static_cast<std::uint64_t>(size);
    // Read after the change, so the log has the time that the backing file system set.
    op.mtimeNs = MtimeOf(path, fi);
    Self().Record(std::move(op));
    return 0;
}

int UTimeNs(const char* path, const timespec tv[2], fuse_file_info* fi) {
    if ((fi != nullptr
             ? ::futimens(H(fi).fd, tv)
             : ::utimensat(AT_FDCWD, Self().Real(path).c_str(), tv, AT_SYMLINK_NOFOLLOW)) != 0) {
        return -errno;
    }
    FsOp op = Op(FsOp::Kind::Utimens, NodeOf(path, fi));
    // Read back and not taken from tv, whose entries may be UTIME_NOW or UTIME_OMIT and then hold
    // no time.
    op.mtimeNs = MtimeOf(path, fi);
    Self().Record(std::move(op));
    return 0;
}

// Opens path in the backing folder for the kernel's open file fi.
int OpenHandle(const char* path, fuse_file_info* fi, mode_t mode, bool create) {
    Impl& self = Self();
    const std::string real = self.Real(path);
    struct stat st {};
    // Asked before the open, because a successful open with O_CREAT does not tell whether it made
    // the file.
    const bool existed = ::lstat(real.c_str(), &st) == 0;
    const int fd = ::open(real.c_str(), fi->flags | O_CLOEXEC, mode);
    if (fd < 0) {
        return -errno;
    }
    // A file that was not there is logged as Create. One that was, opened for writing with
    // O_TRUNC, is logged as Truncate, whether through Open or Create. Other opens change nothing
    // and log nothing.
    if (create && !existed) {
        self.Created(path, FsOp::Kind::Create);
    } else if ((fi->flags & O_TRUNC) != 0 && (fi->flags & O_ACCMODE) != O_RDONLY) {
        (void)::fstat(fd, &st);
        FsOp op = Op(FsOp::Kind::Truncate, self.IdOf(st.st_ino));
        op.mtimeNs = MtimeNs(st);
        self.Record(std::move(op));
    }
    (void)::fstat(fd, &st);
    // Comes after Created, so a new file's inode already leads to its new node. The kernel hands
    // fh back with each later call on this open file.
    fi->fh = reinterpret_cast<std::uint64_t>(
        self.NewHandle({fd, self.IdOf(st.st_ino), (fi->flags & O_APPEND) != 0, nullptr}));
    fi->direct_io = 1;
    return 0;
}

int Open(const char* path, fuse_file_info* fi) {
    // The mode counts only when a file is made, so 0 will do.
    return OpenHandle(path, fi, 0, false);
}

int Create(const char* path, mode_t mode, fuse_file_info* fi) {
    return OpenHandle(path, fi, mode, true);
}

int Read(const char* /*path*/, char* buf, size_t size, off_t off, fuse_file_info* fi) {
    // A short count, or 0 at the end of the file, is passed on as it is.
    const ssize_t n = ::pread(H(fi).fd, buf, size, off);
    return n < 0 ? -errno : static_cast<int>(n);
}

int Write(const char* /*path*/, const char* buf, size_t size, off_t off, fuse_file_info* fi) {
    const Handle& h = H(fi);
    // With O_APPEND, Linux's pwrite ignores the offset and writes at the end. The log needs the
    // real place: for a file of 100 bytes, offset 100 whatever the kernel asked for.
    if (h.append) {
        struct stat st {};
        (void)::fstat(h.fd, &st);
        off = st.st_size;  // where the backing file's O_APPEND puts it
    }
    const ssize_t n = ::pwrite(h.fd, buf, size, off);
    if (n < 0) {
        return -errno;
    }
    FsOp op = Op(FsOp::Kind::Write, h.node);
    op.offset = static_cast<std::uint64_t>(off);
    // Only what was written is logged: if 1000 of 4096 bytes went in, the record holds 1000 and
    // the caller is told 1000.
    op.data.assign(buf, static_cast<std::size_t>(n));
    struct stat st {};
    op.mtimeNs = ::fstat(h.fd, &st) == 0 ? MtimeNs(st) : -1;
    Self().Record(std::move(op));
    return static_cast<int>(n);
}

int StatFs(const char* path, struct statvfs* st) {
    return Result(::statvfs(Self().Real(path).c_str(), st));
}

int Flush(const char* /*path*/, fuse_file_info* fi) {
    // Comes with each close of a descriptor, so one open file that was duplicated can log several;
    // Release comes once, after the last.
    Self().Record(Op(FsOp::Kind::Flush, H(fi).node));
    return 0;
}

int Release(const char* /*path*/, fuse_file_info* fi) {
    ::close(H(fi).fd);
    // Frees what H(fi) refers to, so it has to follow the close.
    Self().DeleteHandle(&H(fi));
    return 0;
}

// Flushes are recorded, not done: what the backing folder's disk keeps is not the question, and
// the tests stay quick.
int FSync(const char* /*path*/, int datasync, fuse_file_info* fi) {
    Self().Record(Op(datasync != 0 ? FsOp::Kind::Fdatasync : FsOp::Kind::Fsync, H(fi).node));
    return 0;
}

int OpenDir(const char* path, fuse_file_info* fi) {
    Impl& self = Self();
    DIR* dir = ::opendir(self.Real(path).c_str());
    if (dir == nullptr) {
        return -errno;
    }
    struct stat st {};
    (void)::fstat(::dirfd(dir), &st);
    // The handle's fd is borrowed from dir, and a folder is never in append mode.
    fi->fh = reinterpret_cast<std::uint64_t>(
        self.NewHandle({::dirfd(dir), self.IdOf(st.st_ino), false, dir}));
    return 0;
}

int ReadDir(const char* /*path*/, void* buf, fuse_fill_dir_t fill, off_t /*off*/,
            fuse_file_info* fi, fuse_readdir_flags /*flags*/) {
    // Read from the start each time, so that a second listing through the same handle is complete.
    DIR* dir = H(fi).dir;
    ::rewinddir(dir);
    // All at once (offsets 0): libfuse keeps them for the kernel's later calls.
    while (const dirent* e = ::readdir(dir)) {
        struct stat st {};
        st.st_ino = e->d_ino;
        // Only the type bits are filled in: DT_DIR is 4 and becomes 0040000, which is S_IFDIR.
        st.st_mode = static_cast<mode_t>(DTTOIF(e->d_type));
        // A result other than 0 means that the buffer takes no more.
        if (fill(buf, e->d_name, &st, 0, static_cast<fuse_fill_dir_flags>(0)) != 0) {
            break;
        }
    }
    return 0;
}

int ReleaseDir(const char* /*path*/, fuse_file_info* fi) {
    ::closedir(H(fi).dir);
    Self().DeleteHandle(&H(fi));
    return 0;
}

int FSyncDir(const char* /*path*/, int /*datasync*/, fuse_file_info* fi) {
    // A folder's flush has a kind of its own, and datasync makes no difference to it.
    Self().Record(Op(FsOp::Kind::FsyncDir, H(fi).node));
    return 0;
}

fuse_operations Operations() {
    // Operations left null, such as those for extended attributes, never reach this code.
    fuse_operations ops{};
    ops.init = Init;
    ops.getattr = GetAttr;
    ops.access = Access;
    ops.readlink = ReadLink;
    ops.mknod = MkNod;
    ops.mkdir = MkDir;
    ops.symlink = SymLink;
    ops.unlink = Unlink;
    ops.rmdir = RmDir;
    ops.rename = Rename;
    ops.link = Link;
    ops.chmod = ChMod;
    ops.chown = ChOwn;
    ops.truncate = Truncate;
    ops.utimens = UTimeNs;
    ops.open = Open;
    ops.create = Create;
    ops.read = Read;
    ops.write = Write;
    ops.statfs = StatFs;
    ops.flush = Flush;
    ops.release = Release;
    ops.fsync = FSync;
    ops.opendir = OpenDir;
    ops.readdir = ReadDir;
    ops.releasedir = ReleaseDir;
    ops.fsyncdir = FSyncDir;
    return ops;
}

// The tree in folder as the log's first state, every inode one node.
void ReadTree(Impl& impl, const std::string& path, FsState& state) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        throw std::runtime_error("cannot read " + path);
    }
    // Returning here leaves the node as first read; the caller still adds the second name,
    // pointing to the same node.
    if (impl.ids.count(st.st_ino) != 0) {
        return;  // another name of a file already read
    }
    // Numbers follow the order of reading: the backing folder gets 1, the first entry read in it
    // 2. The number is set before descending, so the parent's comes before its children's.
    const NodeId id = impl.NewId(st.st_ino);
    FsNode& node = state.nodes[id];
    node.mode = st.st_mode & 07777;
    node.mtimeNs = MtimeNs(st);
    if (S_ISDIR(st.st_mode)) {
        node.type = FsNode::Type::Folder;
        DIR* dir = ::opendir(path.c_str());
        if (dir == nullptr) {
            throw std::runtime_error("cannot read " + path);
        }
        // The names are gathered and the folder closed before descending, so a deep tree does not
        // keep a descriptor open for every level.
        std::vector<std::string> names;
        while (const dirent* e = ::readdir(dir)) {
            if (std::string_view(e->d_name) != "." && std::string_view(e->d_name) != "..") {
                names.emplace_back(e->d_name);
            }
        }
        ::closedir(dir);
        for (const std::string& name : names) {
            ReadTree(impl, path + "/" + name, state);
            struct stat child {};
            ::lstat((path + "/" + name).c_str(), &child);
            // The call above has put the child's inode in ids, so at() finds it. The node is
            // looked up again by id because that call also adds to state.nodes.
            state.nodes[id].entries[name] = impl.ids.at(child.st_ino);
        }
    } else if (S_ISLNK(st.st_mode)) {
        node.type = FsNode::Type::Link;
        std::string target(4096, '\0');
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        // Cuts the buffer to what readlink filled: for the target "a/b", 3 characters of 4096
        // remain. A failure leaves it empty.
        target.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        node.data = std::move(target);
    } else {
        node.data = ReadFile(path);
    }
}

}  // namespace

std::string RecordingFs::Unavailable() {
    // Really opening the device also catches missing permission, not just a missing file.
    const int fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        return std::string("/dev/fuse cannot be opened (") + std::strerror(errno) + ")";
    }
    ::close(fd);
    return {};
}

RecordingFs::RecordingFs(const std::string& backing, const std::string& mountPoint)
    : impl_(std::make_unique<Impl>()) {
    impl_->backing = backing;
    impl_->mountPoint = mountPoint;
    FsState initial;
    // Must come before the mount and the thread: it fills ids without a lock, and the log has to
    // start from the tree as it was before any change.
    ReadTree(*impl_, backing, initial);
    initial.root = impl_->ids.at([&] {
        struct stat st {};
        ::lstat(backing.c_str(), &st);
        return st.st_ino;
    }());
    impl_->log = FsLog(std::move(initial));

    char name[] = "recording-fs";
    char option[] = "-o";
    char options[] = "fsname=recording-fs,subtype=recording";
    char* argv[] = {name, option, options, nullptr};
    fuse_args args = FUSE_ARGS_INIT(3, argv);
    const fuse_operations ops = Operations();
    // The last argument is the private_data that Init passes on and Self returns.
    impl_->fs = fuse_new(&args, &ops, sizeof ops, impl_.get());
    fuse_opt_free_args(&args);
    if (impl_->fs == nullptr) {
        throw std::runtime_error("fuse_new failed");
    }
    if (fuse_mount(impl_->fs, mountPoint.c_str()) != 0) {
        // Done here because no destructor of RecordingFs runs when its constructor throws.
        fuse_destroy(impl_->fs);
        throw std::runtime_error("cannot mount FUSE on " + mountPoint);
    }
    impl_->mounted = true;
    fuse* fs = impl_->fs;
    // fuse_loop serves one call at a time, which is why ids and handles need no lock.
    impl_->loop = std::thread([fs] { (void)fuse_loop(fs); });
}

RecordingFs::~RecordingFs() {
    Unmount();
}

void RecordingFs::SyncAll() {
    // Called from a test's thread while the loop may be adding records; the mark falls after
    // whatever has been logged by then.
    const std::lock_guard<std::mutex> lock(impl_->mutex);
    FsOp op;
    op.kind = FsOp::Kind::SyncAll;
    impl_->log.Add(std::move(op));
}

std::size_t RecordingFs::Count() const {
    const std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->log.size();
}

std::size_t RecordingFs::Misses() const {
    const std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->misses;
}

FsLog RecordingFs::Finish() {
    // The loop has been joined when this returns, so the log is complete. The result is a copy,
    // and calling Finish again gives the same log.
    Unmount();
    const std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->log;
}

void RecordingFs::Unmount() {
    // Makes a second call do nothing, as when the destructor runs after Finish.
    if (impl_->mounted) {
        impl_->mounted = false;
        // Once the mount is gone the kernel ends the connection, and the loop ends with it.
        if (::umount2(impl_->mountPoint.c_str(), 0) != 0) {
            ::umount2(impl_->mountPoint.c_str(), MNT_DETACH);
        }
        // The thread uses fs until the loop returns, so it must be joined before fs is destroyed.
        impl_->loop.join();
        fuse_unmount(impl_->fs);
        fuse_destroy(impl_->fs);
    }
}

}  // namespace br::test
