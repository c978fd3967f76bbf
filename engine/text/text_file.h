// Text files as the engine reads and writes them.
//
// Reading: a line ends at LF, CR LF or a lone CR; the text ends at the first end-of-file mark
// (26) or at the end of the file; a last line without a break is still a line. Writing: every
// line followed by CR LF, or by the break it had (LineEnds). The bytes from the end-of-file mark
// on are kept as they are.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/byte_buffer.h"
#include "engine/base/unique_fd.h"
#include "engine/text/scan.h"

struct stat;

namespace br {

// The most lines a file may have.
inline constexpr std::size_t kMaxLines = 16368;
// A file is refused when a stretch of this many bytes from a line start holds no other LF.
inline constexpr std::size_t kLongLineBlock = 4096;
inline constexpr char kEndOfFileMark = 26;
// Files are read and checked this many bytes at a time.
inline constexpr std::size_t kReadPiece = 1 << 16;
// Without the limits (ReplaceJob::noLimits) lines may be of any number and length, and a text
// of up to this many bytes is read; a larger one is refused with "File too large", so that the
// memory a run holds stays bounded.
inline constexpr std::size_t kMaxUnlimitedText = std::size_t{256} << 20;

// The bytes from an end-of-file mark on, left in the file they came from: they may be of any
// size and are only copied, so they are never held in memory.
struct FileTail {
    int fd = -1;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::string displayName;  // for "Cannot read file NAME"
};

// The bytes of a file split at its end-of-file mark.
struct TextBytes {
    std::string_view text;  // up to the first end-of-file mark
    std::string_view tail;  // the mark and everything after it, where they are in memory
    FileTail fileTail;      // or where they are still in the file (size 0: nowhere)
    bool crlfOnly = false;  // every line, the last included, ends with CR LF
};

// Calls write for the tail's bytes in order, a piece at a time. Throws Failure("Cannot read file
// NAME") when the tail in the file can no longer be read whole.
void CopyTail(const TextBytes& bytes, const std::function<void(std::string_view)>& write);

// The reader's rules, applied to a file's bytes as they arrive, so that a file is refused as
// soon as its bytes decide it: "Line too long" at the first stretch that breaks the rule, and
// "List index out of bounds" (a NUL byte or more than kMaxLines lines) at the end, since a long
// stretch further on would still make it "Line too long". Without the limits only a NUL byte
// and a text of more than kMaxUnlimitedText bytes ("File too large") refuse a file.
class TextCheck {
  public:
    explicit TextCheck(bool noLimits = false) : noLimits_(noLimits) {}
    // True while the bytes taken may still be the text of a readable file, so that the caller
    // keeps them; false once the text has ended at an end-of-file mark or the file cannot be
    // read whatever follows.
    bool KeepsBytes() const { return keeping_; }
    // While KeepsBytes: the file's bytes from its start, the earlier ones as given before.
    void TakeKept(std::string_view bytes);
    // Afterwards: the next bytes of the file, which need not be kept.
    void TakeMore(std::string_view bytes);
    // At the end of the file. Returns the size of the text (the bytes before the mark) and
    // whether all of its lines end with CR LF.
    struct Shape {
        std::size_t textSize = 0;
        bool crlfOnly = false;
    };
    Shape Finish();

  private:
    // The stretch rule exactly, over bytes in order. Entered when the quick look of the count
    // sees a long run, and for every byte that is not kept.
    void Stretch(std::string_view bytes);
    void StartExact(std::string_view kept);

    bool noLimits_;
    bool keeping_ = true;
    bool doomed_ = false;  // "List index out of bounds" unless a stretch says otherwise
    bool marked_ = false;  // the text ended at a mark, at textSize_
    std::size_t textSize_ = 0;
    std::size_t counted_ = 0;
    bool lastCr_ = false;   // the last byte counted is a CR
    char lastByte_ = '\n';  // the text's last byte so far ('\n' when empty)
    std::uint64_t lf_ = 0, cr_ = 0, crlf_ = 0, lastLf_ = 0;
    bool nul_ = false, longRun_ = false;
    // The exact rule: the earliest line start still waiting for its LF, how far it has looked
    // and whether the byte before that is an LF.
    bool exact_ = false;
    std::uint64_t waiting_ = 0;
    std::uint64_t seen_ = 0;
    bool lfBefore_ = true;
};

// Applies the reader's rules to a whole file's bytes, taking them kReadPiece (or piece) bytes at
// a time as the reader does. Throws Failure("Line too long") or Failure("List index out of
// bounds") when the file cannot be read as text; without the limits, as TextCheck says.
TextBytes CheckText(std::string_view bytes, std::size_t piece = kReadPiece, bool noLimits = false);

// Whether a failure's message is one of the refusals above, which a file's bytes alone decide:
// the same bytes read again are refused again.
bool RefusedForItsText(std::string_view message);

// Which file a name leads to, following symbolic links.
struct FileId {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileId&) const = default;
};

// A file as it was read: a change of its contents or of the file a name leads to changes it.
struct FileStamp {
    FileId id;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;
    bool operator==(const FileStamp&) const = default;
};

// The stamp of the file st describes.
FileStamp StampOf(const struct stat& st);

// True when a and b are the same file with the same contents, going by its size and time of
// modification: a rename or a new link changes only its time of change.
bool SameVersion(const FileStamp& a, const FileStamp& b);

// True when path still leads to the file as stamp describes it.
bool StillAsRead(const std::string& path, const FileStamp& stamp);

// Reads text files under the reader's rules into one buffer that serves a whole run: memory
// follows the largest text read, which the rules bound (kMaxLines lines within the stretch
// rule), and a file costs no allocation. A file is refused as soon as its bytes decide it, and
// the bytes after an end-of-file mark are checked but left in the file (TextBytes::fileTail),
// which stays open until the next Read.
class FileReader {
  public:
    // noLimits: read by TextCheck's rules without the limits, in up to kMaxUnlimitedText bytes.
    explicit FileReader(bool noLimits = false) : noLimits_(noLimits) {}
    // The text of path (following symbolic links), valid until the next Read. Throws
    // Failure("Cannot open file NAME") when it cannot be opened or is no regular file,
    // Failure("Cannot read file NAME") on a read error, and the failures of CheckText; NAME is
    // displayName.
    TextBytes Read(const std::string& path, const std::string& displayName);
    // The file that the last Read read.
    FileId LastFile() const { return last_.id; }
    FileStamp LastStamp() const { return last_; }
    // Closes the file the last Read left open, if any.
    void CloseFile() { file_ = UniqueFd(); }

  private:
    // Makes room for size bytes, keeping the first keep.
    void Reserve(std::size_t size, std::size_t keep);

    bool noLimits_;
    ByteBuffer buffer_;
    UniqueFd file_;
    FileStamp last_;
};

// Calls onLine(line, lineBreak) for each line of text, in order; lineBreak is the LF, CR LF or
// lone CR that ends it, empty for a last line without one. Both view into text.
template <typename OnLine>
void ForEachLine(std::string_view text, OnLine onLine) {
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = scan::NextBreak(text.data(), start, text.size());
        if (end == text.size()) {
            onLine(text.substr(start), std::string_view());
            return;
        }
        std::size_t next = end + 1;
        if (text[end] == '\r' && next < text.size() && text[next] == '\n') {
            ++next;
        }
        onLine(text.substr(start, end - start), text.substr(end, next - end));
        start = next;
    }
}

// The lines of a checked text.
std::vector<std::string> SplitAtLineBreaks(std::string_view text);

// The bytes that writing the lines gives: each followed by CR LF.
std::string JoinLinesWithCrLf(const std::vector<std::string>& lines);

// Appends text to out with each of its line breaks written as CR LF; a lone CR at the very end
// counts as a break. Does not add a break after an unterminated last line.
void AppendWithCrLf(std::string& out, std::string_view text);

}  // namespace br
