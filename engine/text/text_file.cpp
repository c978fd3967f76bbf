#include "engine/text/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>

#include "batchreplace/replace.h"
#include "engine/base/open_to_read.h"
#include "engine/base/read_to_end.h"
#include "engine/base/unique_fd.h"
#include "engine/text/scan.h"

namespace br {
namespace {

// Room for the most bytes a readable text can have, and a piece read after them: from every
// line start the next LF comes within kLongLineBlock bytes, and there are at most kMaxLines
// LFs before the text is known to be unreadable.
constexpr std::size_t kMostKept = (kMaxLines + 1) * kLongLineBlock + kReadPiece;
// Without the limits: the largest text read, and a piece after it that shows it is larger.
constexpr std::size_t kMostKeptUnlimited = kMaxUnlimitedText + kReadPiece;

}  // namespace

void TextCheck::TakeKept(std::string_view bytes) {
    const std::string_view fresh = bytes.substr(counted_);
    if (fresh.empty()) {
        return;
    }
    if (lastCr_ && fresh[0] == '\n') {
        ++crlf_;  // a pair across two pieces
    }
    scan::Census n{lf_, cr_, crlf_, lastLf_, nul_, longRun_};
    const std::size_t stop = scan::CountText(fresh.data(), fresh.size(), counted_, n);
    lf_ = n.lf;
    cr_ = n.cr;
    crlf_ = n.crlf;
    lastLf_ = n.lastLf;
    nul_ = n.nul;
    longRun_ = n.longRun;
    if (stop > 0) {
        lastByte_ = fresh[stop - 1];
        lastCr_ = lastByte_ == '\r';
    }
    counted_ += stop;
    textSize_ = counted_;
    marked_ = stop < fresh.size();
    if (noLimits_) {
        if (textSize_ > kMaxUnlimitedText) {
            throw Failure("File too large");
        }
        // Nothing after it can make a NUL byte's file readable or refuse it otherwise.
        if (nul_) {
            throw Failure("List index out of bounds");
        }
        keeping_ = !marked_;
        return;
    }
    doomed_ = nul_ || lf_ + cr_ - crlf_ > kMaxLines;
    keeping_ = !marked_ && !doomed_;
    // The count's quick look: only a long gap between LFs, or a long run at the end of what
    // came so far, can break the stretch rule. Bytes that are not kept get the exact rule.
    if (!exact_ && (longRun_ || bytes.size() - lastLf_ >= scan::kRunSuspect || !keeping_)) {
        exact_ = true;
    }
    if (exact_) {
        Stretch(bytes.substr(seen_));
    }
}

void TextCheck::TakeMore(std::string_view bytes) {
    if (!noLimits_) {
        Stretch(bytes);
    }
}

// From the start of the file and from every byte after an LF, while kLongLineBlock bytes
// remain, one of the kLongLineBlock - 1 bytes after that first byte must be an LF. Only the
// earliest line start still waiting for its LF matters: every later one is at most one byte
// after the last LF and waits less long.
void TextCheck::Stretch(std::string_view bytes) {
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    while (p < end) {
        const void* hit = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
        if (hit == nullptr) {
            seen_ += static_cast<std::uint64_t>(end - p);
            lfBefore_ = false;
            break;
        }
        const char* lf = static_cast<const char*>(hit);
        const std::uint64_t at = seen_ + static_cast<std::uint64_t>(lf - p);
        if (at > waiting_ && at - waiting_ >= kLongLineBlock) {
            throw Failure("Line too long");
        }
        // The LF itself starts a line when the byte before it ended one; then it waits for the
        // next LF after it.
        const bool startsLine = lf == p && lfBefore_;
        waiting_ = startsLine ? at : at + 1;
        seen_ = at + 1;
        lfBefore_ = true;
        p = lf + 1;
    }
    if (seen_ - waiting_ >= kLongLineBlock) {
        throw Failure("Line too long");
    }
}

TextCheck::Shape TextCheck::Finish() {
    if (doomed_) {
        throw Failure("List index out of bounds");
    }
    const bool lastLineOpen = textSize_ > 0 && lastByte_ != '\n' && lastByte_ != '\r';
    if (!noLimits_ && lf_ + cr_ - crlf_ + (lastLineOpen ? 1 : 0) > kMaxLines) {
        throw Failure("List index out of bounds");
    }
    return {textSize_, lf_ == crlf_ && cr_ == crlf_ && !lastLineOpen};
}

TextBytes CheckText(std::string_view bytes, std::size_t piece, bool noLimits) {
    TextCheck check(noLimits);
    std::size_t at = 0;
    while (at < bytes.size() && check.KeepsBytes()) {
        at += std::min(piece, bytes.size() - at);
        check.TakeKept(bytes.substr(0, at));
    }
    while (at < bytes.size()) {
        const std::size_t n = std::min(piece, bytes.size() - at);
        check.TakeMore(bytes.substr(at, n));
        at += n;
    }
    const TextCheck::Shape shape = check.Finish();
    TextBytes out;
    out.text = bytes.substr(0, shape.textSize);
    out.tail = bytes.substr(shape.textSize);
    out.crlfOnly = shape.crlfOnly;
    return out;
}

void CopyTail(const TextBytes& bytes, const std::function<void(std::string_view)>& write) {
    if (!bytes.tail.empty()) {
        write(bytes.tail);
    }
    const FileTail& tail = bytes.fileTail;
    if (tail.size == 0) {
        return;
    }
    const auto piece = std::make_unique<char[]>(kReadPiece);
    std::uint64_t done = 0;
    while (done < tail.size) {
        const auto want =
            static_cast<std::size_t>(std::min<std::uint64_t>(kReadPiece, tail.size - done));
        const ssize_t n =
            ::pread(tail.fd, piece.get(), want, static_cast<off_t>(tail.offset + done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A file that got shorter since it was read cannot give its tail whole.
        if (n <= 0) {
            throw Failure("Cannot read file " + tail.displayName);
        }
        write({piece.get(), static_cast<std::size_t>(n)});
        done += static_cast<std::uint64_t>(n);
    }
}

FileStamp StampOf(const struct stat& st) {
    const auto ns = [](const timespec& t) {
        return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
    };
    return {{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)},
            static_cast<std::int64_t>(st.st_size),
            ns(st.st_mtim),
            ns(st.st_ctim)};
}

bool RefusedForItsText(std::string_view message) {
    return message == "List index out of bounds" || message == "Line too long" ||
           message == "File too large";
}

bool SameVersion(const FileStamp& a, const FileStamp& b) {
    return a.id == b.id && a.size == b.size && a.modifiedNs == b.modifiedNs;
}

bool StillAsRead(const std::string& path, const FileStamp& stamp) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && StampOf(st) == stamp;
}

TextBytes FileReader::Read(const std::string& path, const std::string& displayName) {
    file_.Reset();
    // No file has a NUL byte in its name; the system would stop reading the name there and
    // open another file.
    if (path.find('\0') != std::string::npos) {
        throw Failure("Cannot open file " + displayName);
    }
    // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused below anyway.
    UniqueFd fd(OpenToRead(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        throw Failure("Cannot open file " + displayName);
    }
    last_ = StampOf(st);
    const std::size_t mostKept = noLimits_ ? kMostKeptUnlimited : kMostKept;
    // + 1 sees a file that grew; a larger file is refused before it fills the room.
    Reserve(static_cast<std::size_t>(
                std::min<std::uint64_t>(static_cast<std::uint64_t>(st.st_size) + 1, mostKept)),
            0);
    TextCheck check(noLimits_);
    std::size_t kept = 0;  // bytes of the file at the buffer's start
    std::size_t checked = 0;
    // Each piece is checked before the next is read, so that reading stops where the rules
    // refuse the file. Bytes that are not kept go to the room after the kept ones, one piece
    // after another.
    const std::size_t total = ReadToEnd(fd.get(), displayName, [&](std::size_t got) {
        const std::size_t fresh = got - checked;
        checked = got;
        if (fresh != 0 && check.KeepsBytes()) {
            kept += fresh;
            check.TakeKept({buffer_.data(), kept});
        } else if (fresh != 0) {
            check.TakeMore({buffer_.data() + kept, fresh});
        }
        if (check.KeepsBytes() ? kept == buffer_.size() : buffer_.size() - kept < kReadPiece) {
            Reserve(std::max(std::min(2 * buffer_.size(), mostKept), kept + kReadPiece), kept);
        }
        return std::pair<char*, std::size_t>(buffer_.data() + kept,
                                             std::min(kReadPiece, buffer_.size() - kept));
    });
    const TextCheck::Shape shape = check.Finish();
    TextBytes out;
    out.text = {buffer_.data(), shape.textSize};
    out.crlfOnly = shape.crlfOnly;
    if (total > shape.textSize) {
        out.fileTail = {fd.get(), shape.textSize, total - shape.textSize, displayName};
    }
    file_ = std::move(fd);
    return out;
}

void FileReader::Reserve(std::size_t size, std::size_t keep) {
    if (size <= buffer_.size()) {
        return;
    }
    ByteBuffer bigger(size);
    if (keep != 0) {
        std::memcpy(bigger.data(), buffer_.data(), keep);
    }
    buffer_ = std::move(bigger);
}

std::string ReadWholeStream(int fd, const std::string& displayName) {
    std::string bytes;
    bytes.resize(ReadToEnd(fd, displayName, [&bytes](std::size_t got) {
        if (got == bytes.size()) {
            bytes.resize(std::max<std::size_t>(1 << 16, 2 * bytes.size()));
        }
        return std::pair<char*, std::size_t>(bytes.data() + got, bytes.size() - got);
    }));
    return bytes;
}

std::string ReadWholeFile(const std::string& path) {
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || S_ISDIR(st.st_mode)) {
        throw Failure("Cannot open file " + path);
    }
    return ReadWholeStream(fd.get(), path);
}

std::vector<std::string> SplitAtLineBreaks(std::string_view text) {
    std::vector<std::string> lines;
    ForEachLine(text, [&](std::string_view line, std::string_view) { lines.emplace_back(line); });
    return lines;
}

std::string JoinLinesWithCrLf(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) {
        out += line;
        out += "\r\n";
    }
    return out;
}

void AppendWithCrLf(std::string& out, std::string_view text) {
    // Runs of lines that already end with CR LF are copied whole; only the other breaks split
    // the text.
    const char* data = text.data();
    const std::size_t size = text.size();
    std::size_t copied = 0;
    std::size_t at = 0;
    while (at < size) {
        const std::size_t end = scan::NextBreak(data, at, size);
        if (end == size) {
            break;
        }
        if (data[end] == '\r' && end + 1 < size && data[end + 1] == '\n') {
            at = end + 2;
            continue;
        }
        out.append(data + copied, end - copied);
        out.append("\r\n");
        copied = at = end + 1;
    }
    out.append(data + copied, size - copied);
}

}  // namespace br
