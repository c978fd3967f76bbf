#include "engine/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "engine/byte_blocks.h"
#include "engine/replace.h"
#include "engine/unique_fd.h"

namespace br {
namespace {

// The exact stretch rule: from every line start (the start of the file, or the byte after an
// LF) with at least kLongLineBlock bytes left, one of the kLongLineBlock - 1 bytes after it must
// be an LF. Only run for files that hold a long stretch without LF somewhere.
void CheckLineLengths(std::string_view bytes) {
    const char* data = bytes.data();
    const std::size_t size = bytes.size();
    std::size_t start = 0;
    while (size - start >= kLongLineBlock) {
        const void* lf = std::memchr(data + start + 1, '\n', kLongLineBlock - 1);
        if (lf == nullptr) {
            throw Failure("Line too long");
        }
        // The next line start: behind the first LF at or after this one, which may be the
        // start's own byte.
        start = data[start] == '\n' ? start + 1 : static_cast<const char*>(lf) - data + 1;
    }
}

// What one pass over a file's bytes learns for the reader's rules.
struct Census {
    std::size_t lf = 0;
    std::size_t cr = 0;
    std::size_t crlf = 0;
    bool nul = false;
    // The longest run of bytes without LF, not counting runs inside one block (far shorter
    // than the stretch rule's limit).
    std::size_t longestRun = 0;
};

// Tracks the longest run between LFs from block masks.
class RunTracker {
  public:
    void Block(std::size_t base, std::uint64_t lf) {
        if (lf != 0) {
            Until(base + static_cast<std::size_t>(__builtin_ctzll(lf)));
            next_ = base + 64 - static_cast<std::size_t>(__builtin_clzll(lf));
        }
    }
    void Byte(std::size_t pos, bool lf) {
        if (lf) {
            Until(pos);
            next_ = pos + 1;
        }
    }
    std::size_t Longest(std::size_t end) {
        Until(end);
        return longest_;
    }

  private:
    void Until(std::size_t lfPos) { longest_ = std::max(longest_, lfPos - next_); }

    std::size_t next_ = 0;  // the byte after the last LF
    std::size_t longest_ = 0;
};

// Counts the breaks and looks for NUL in text (the part before any end-of-file mark), and
// measures the runs without LF over all of bytes (the mark and what follows included).
Census TakeCensus(std::string_view bytes, std::size_t textSize) {
    Census n;
    RunTracker runs;
    const char* data = bytes.data();
    std::size_t i = 0;
    std::uint64_t carryCr = 0;  // the CR that ended the previous block
    std::uint64_t nul = 0;
    for (; i + kBlockSize <= textSize; i += kBlockSize) {
        const ByteBlock block(data + i);
        const std::uint64_t lf = block.Equal('\n');
        const std::uint64_t cr = block.Equal('\r');
        nul |= block.Equal('\0');
        n.lf += static_cast<std::size_t>(__builtin_popcountll(lf));
        if (cr != 0 || carryCr != 0) {
            n.cr += static_cast<std::size_t>(__builtin_popcountll(cr));
            n.crlf += static_cast<std::size_t>(__builtin_popcountll(cr & (lf >> 1))) +
                      static_cast<std::size_t>(carryCr & lf & 1);
            carryCr = cr >> 63;
        }
        runs.Block(i, lf);
    }
    n.nul = nul != 0;
    for (; i < textSize; ++i) {
        const char c = data[i];
        n.lf += c == '\n';
        n.cr += c == '\r';
        n.crlf += c == '\n' && i > 0 && data[i - 1] == '\r';
        n.nul |= c == '\0';
        runs.Byte(i, c == '\n');
    }
    for (; i < bytes.size(); ++i) {
        const void* lf = std::memchr(data + i, '\n', bytes.size() - i);
        if (lf == nullptr) {
            break;
        }
        i = static_cast<std::size_t>(static_cast<const char*>(lf) - data);
        runs.Byte(i, true);
    }
    n.longestRun = runs.Longest(bytes.size());
    return n;
}

// Calls onLine(line, ended) for each line of text; ended tells whether a break follows it.
template <typename OnLine>
void ForEachLine(std::string_view text, OnLine onLine) {
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            onLine(text.substr(start), false);
            return;
        }
        onLine(text.substr(start, end - start), true);
        start = end + 1;
        if (text[end] == '\r' && start < text.size() && text[start] == '\n') {
            ++start;
        }
    }
}

}  // namespace

TextBytes CheckText(std::string_view bytes) {
    TextBytes out;
    const std::size_t mark = bytes.find(kEndOfFileMark);
    out.text = bytes.substr(0, mark);
    if (mark != std::string_view::npos) {
        out.tail = bytes.substr(mark);
    }
    const Census n = TakeCensus(bytes, out.text.size());

    // Runs without LF of at most kLongLineBlock - 2 bytes put an LF into every stretch.
    if (n.longestRun > kLongLineBlock - 2) {
        CheckLineLengths(bytes);
    }
    if (n.nul) {
        throw Failure("List index out of bounds");
    }
    const std::size_t breaks = n.lf + n.cr - n.crlf;
    const bool lastLineOpen =
        !out.text.empty() && out.text.back() != '\n' && out.text.back() != '\r';
    if (breaks + (lastLineOpen ? 1 : 0) > kMaxLines) {
        throw Failure("List index out of bounds");
    }
    out.crlfOnly = n.lf == n.crlf && n.cr == n.crlf && !lastLineOpen;
    return out;
}

std::string_view FileReader::Read(const std::string& path, const std::string& displayName) {
    // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused below anyway.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        throw Failure("Cannot open file " + displayName);
    }
    Reserve(static_cast<std::size_t>(st.st_size) + 1);  // + 1 sees a file that grew
    std::size_t got = 0;
    for (;;) {
        if (got == capacity_) {
            Reserve(2 * capacity_);
        }
        const std::size_t asked = capacity_ - got;
        const ssize_t n = ::read(fd.get(), buffer_.get() + got, asked);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw Failure("Cannot read file " + displayName);
        }
        got += static_cast<std::size_t>(n);
        // A regular file gives less than asked only at its end.
        if (static_cast<std::size_t>(n) < asked) {
            break;
        }
    }
    return {buffer_.get(), got};
}

void FileReader::Reserve(std::size_t size) {
    if (size <= capacity_) {
        return;
    }
    auto bigger = std::make_unique_for_overwrite<char[]>(size);
    if (capacity_ != 0) {
        std::memcpy(bigger.get(), buffer_.get(), capacity_);
    }
    buffer_ = std::move(bigger);
    capacity_ = size;
}

std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    ForEachLine(text, [&](std::string_view line, bool) { lines.emplace_back(line); });
    return lines;
}

std::string JoinLines(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) {
        out += line;
        out += "\r\n";
    }
    return out;
}

void AppendWithCrLf(std::string& out, std::string_view text) {
    ForEachLine(text, [&](std::string_view line, bool ended) {
        out.append(line);
        if (ended) {
            out.append("\r\n");
        }
    });
}

}  // namespace br
