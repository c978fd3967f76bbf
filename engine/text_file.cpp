#include "engine/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "engine/read_to_end.h"
#include "engine/replace.h"
#include "engine/simd.h"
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
        // The next line start: after the first line feed from start on, which is start
        // itself when the line there is empty.
        start = data[start] == '\n' ? start + 1 : static_cast<const char*>(lf) - data + 1;
    }
}

// What one pass over a file's text learns for the reader's rules.
struct Census {
    std::uint64_t lf = 0;
    std::uint64_t cr = 0;
    std::uint64_t crlf = 0;
    bool nul = false;
    std::size_t textSize = 0;  // up to the first end-of-file mark
};

// Finds the end of the text (the first end-of-file mark, or the end), counts its breaks and
// looks for NUL in it, sixteen bytes at a time and in one pass.
Census TakeCensus(std::string_view bytes) {
    using namespace simd;
    Census n;
    const char* data = bytes.data();
    const std::size_t size = bytes.size();
    const Bytes lf = Splat('\n');
    const Bytes cr = Splat('\r');
    const Bytes mark = Splat(kEndOfFileMark);
    Bytes nul = Zero();
    std::size_t i = 0;
    bool marked = false;
    // The byte counters hold at most 255 steps, then go into the totals. A block holding the
    // mark is left to the byte-wise loop.
    while (!marked && i + kWidth + 1 <= size) {
        Bytes lfs = Zero();
        Bytes crs = Zero();
        Bytes pairs = Zero();
        for (int step = 0; step < 255 && i + kWidth + 1 <= size; ++step, i += kWidth) {
            const Bytes here = Load(data + i);
            if (Bits(Equal(here, mark)) != 0) {
                marked = true;
                break;
            }
            const Bytes isCr = Equal(here, cr);
            lfs = CountInto(lfs, Equal(here, lf));
            crs = CountInto(crs, isCr);
            pairs = CountInto(pairs, And(isCr, Equal(Load(data + i + 1), lf)));
            nul = Or(nul, Equal(here, Zero()));
        }
        n.lf += Sum(lfs);
        n.cr += Sum(crs);
        n.crlf += Sum(pairs);
    }
    n.nul = Bits(nul) != 0;
    for (; i < size && data[i] != kEndOfFileMark; ++i) {
        n.lf += data[i] == '\n';
        n.cr += data[i] == '\r';
        n.crlf += data[i] == '\r' && i + 1 < size && data[i + 1] == '\n';
        n.nul |= data[i] == '\0';
    }
    n.textSize = i;
    return n;
}

// False when bytes may hold a stretch that the stretch rule refuses: when one of its aligned
// pieces of half a stretch has no LF. Otherwise no run without LF is longer than two such
// pieces, and every stretch holds an LF.
bool HasOnlyShortRuns(std::string_view bytes) {
    constexpr std::size_t kPiece = kLongLineBlock / 2 - 1;
    for (std::size_t at = 0; at + kPiece <= bytes.size(); at += kPiece) {
        if (std::memchr(bytes.data() + at, '\n', kPiece) == nullptr) {
            return false;
        }
    }
    return true;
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
    if (!HasOnlyShortRuns(bytes)) {
        CheckLineLengths(bytes);
    }
    const Census n = TakeCensus(bytes);
    out.text = bytes.substr(0, n.textSize);
    out.tail = bytes.substr(n.textSize);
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

namespace {

FileStamp StampOf(const struct stat& st) {
    const auto ns = [](const timespec& t) {
        return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
    };
    return {{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)},
            static_cast<std::int64_t>(st.st_size),
            ns(st.st_mtim),
            ns(st.st_ctim)};
}

}  // namespace

bool StillAsRead(const std::string& path, const FileStamp& stamp) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && StampOf(st) == stamp;
}

std::string_view FileReader::Read(const std::string& path, const std::string& displayName) {
    // No file has a NUL byte in its name; the system would stop reading the name there and
    // open another file.
    if (path.find('\0') != std::string::npos) {
        throw Failure("Cannot open file " + displayName);
    }
    // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused below anyway.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        throw Failure("Cannot open file " + displayName);
    }
    last_ = StampOf(st);
    Reserve(static_cast<std::size_t>(st.st_size) + 1);  // + 1 sees a file that grew
    const std::size_t got = ReadToEnd(fd.get(), displayName, [this](std::size_t got) {
        if (got == buffer_.size()) {
            Reserve(2 * buffer_.size());
        }
        return std::pair<char*, std::size_t>(buffer_.data() + got, buffer_.size() - got);
    });
    return {buffer_.data(), got};
}

void FileReader::Reserve(std::size_t size) {
    if (size <= buffer_.size()) {
        return;
    }
    ByteBuffer bigger(size);
    if (buffer_.size() != 0) {
        std::memcpy(bigger.data(), buffer_.data(), buffer_.size());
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
    ForEachLine(text, [&](std::string_view line, bool) { lines.emplace_back(line); });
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
    ForEachLine(text, [&](std::string_view line, bool ended) {
        out.append(line);
        if (ended) {
            out.append("\r\n");
        }
    });
}

}  // namespace br
