// Text files as the engine reads and writes them.
//
// Reading: a line ends at LF, CR LF or a lone CR; the text ends at the first end-of-file mark
// (26) or at the end of the file; a last line without a break is still a line. Writing: every
// line followed by CR LF. The bytes from the end-of-file mark on are kept as they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/byte_buffer.h"

namespace br {

// The most lines a file may have.
inline constexpr std::size_t kMaxLines = 16368;
// A file is refused when a stretch of this many bytes from a line start holds no other LF.
inline constexpr std::size_t kLongLineBlock = 4096;
inline constexpr char kEndOfFileMark = 26;

// The bytes of a file split at its end-of-file mark.
struct TextBytes {
    std::string_view text;  // up to the first end-of-file mark
    std::string_view tail;  // the mark and everything after it; empty without a mark
    bool crlfOnly = false;  // every line, the last included, ends with CR LF
};

// Applies the reader's rules to a whole file's bytes. Throws Failure("Line too long") or
// Failure("List index out of bounds") when the file cannot be read as text.
TextBytes CheckText(std::string_view bytes);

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

// True when path still leads to the file as stamp describes it.
bool StillAsRead(const std::string& path, const FileStamp& stamp);

// Reads regular files whole into one buffer that serves a whole run: memory follows the largest
// file, and a file costs no allocation.
class FileReader {
  public:
    // The bytes of path (following symbolic links), valid until the next Read. Throws
    // Failure("Cannot open file NAME") when it cannot be opened or is no regular file,
    // Failure("Cannot read file NAME") on a read error; NAME is displayName.
    std::string_view Read(const std::string& path, const std::string& displayName);
    // The file that the last Read read.
    FileId LastFile() const { return last_.id; }
    FileStamp LastStamp() const { return last_; }

  private:
    void Reserve(std::size_t size);

    ByteBuffer buffer_;
    FileStamp last_;
};

// The lines of a checked text.
std::vector<std::string> SplitAtLineBreaks(std::string_view text);

// The bytes that writing the lines gives: each followed by CR LF.
std::string JoinLinesWithCrLf(const std::vector<std::string>& lines);

// Appends text to out with each of its line breaks written as CR LF; a lone CR at the very end
// counts as a break. Does not add a break after an unterminated last line.
void AppendWithCrLf(std::string& out, std::string_view text);

}  // namespace br
