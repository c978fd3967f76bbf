#include "engine/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "engine/replace.h"
#include "engine/unique_fd.h"

namespace br {
namespace {

// From every line start (the start of the file, or the byte after an LF) with at least
// kLongLineBlock bytes left, one of the kLongLineBlock - 1 bytes after it must be an LF.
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

struct BreakCounts {
    std::size_t lf = 0;
    std::size_t cr = 0;
    std::size_t crlf = 0;
};

BreakCounts CountBreaks(std::string_view text) {
    BreakCounts n;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    for (std::size_t i = 0; i < size; ++i) {
        n.lf += p[i] == '\n';
        n.cr += p[i] == '\r';
    }
    if (n.cr != 0) {
        for (std::size_t i = 0; i + 1 < size; ++i) {
            n.crlf += (p[i] == '\r') & (p[i + 1] == '\n');
        }
    }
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
    CheckLineLengths(bytes);

    TextBytes out;
    const std::size_t mark = bytes.find(kEndOfFileMark);
    out.text = bytes.substr(0, mark);
    if (mark != std::string_view::npos) {
        out.tail = bytes.substr(mark);
    }
    if (std::memchr(out.text.data(), '\0', out.text.size()) != nullptr) {
        throw Failure("List index out of bounds");
    }

    const BreakCounts n = CountBreaks(out.text);
    const std::size_t breaks = n.lf + n.cr - n.crlf;
    const bool lastLineOpen =
        !out.text.empty() && out.text.back() != '\n' && out.text.back() != '\r';
    if (breaks + (lastLineOpen ? 1 : 0) > kMaxLines) {
        throw Failure("List index out of bounds");
    }
    out.crlfOnly = n.lf == n.crlf && n.cr == n.crlf && !lastLineOpen;
    return out;
}

std::string ReadFileBytes(const std::string& path, const std::string& displayName) {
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
    std::string bytes;
    bytes.resize(static_cast<std::size_t>(st.st_size) + 1);  // + 1 sees a file that grew
    std::size_t got = 0;
    for (;;) {
        if (got == bytes.size()) {
            bytes.resize(bytes.size() * 2);
        }
        const ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw Failure("Cannot read file " + displayName);
        }
        if (n == 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return bytes;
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
