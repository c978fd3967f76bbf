#include "settings/ini_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <vector>

#include "batchreplace/replace.h"

namespace br {
namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// One line of the file: its text and its line break ("\n", "\r\n" or none at the end).
struct Line {
    std::string text;
    std::string lineBreak;
};

std::vector<Line> SplitIniLines(std::string_view bytes) {
    std::vector<Line> lines;
    while (!bytes.empty()) {
        const std::size_t end = bytes.find('\n');
        std::string_view text = bytes.substr(0, end);
        std::string_view lineBreak;  // a view, not a string: GCC 12 at -O3 warns falsely on one
        if (end != std::string_view::npos) {
            lineBreak = "\n";
            if (!text.empty() && text.back() == '\r') {
                text.remove_suffix(1);
                lineBreak = "\r\n";
            }
            bytes.remove_prefix(end + 1);
        } else {
            bytes = {};
        }
        lines.push_back({std::string(text), std::string(lineBreak)});
    }
    return lines;
}

std::string JoinIniLines(const std::vector<Line>& lines) {
    std::string bytes;
    for (const Line& line : lines) {
        bytes += line.text;
        bytes += line.lineBreak;
    }
    return bytes;
}

// The name in a "[name]" line, or nullopt for any other line.
std::optional<std::string_view> SectionName(std::string_view line) {
    line = TrimBlanks(line);
    if (line.empty() || line.front() != '[') {
        return std::nullopt;
    }
    const std::size_t close = line.find(']');
    if (close == std::string_view::npos) {
        return std::nullopt;
    }
    return TrimBlanks(line.substr(1, close - 1));
}

bool IsComment(std::string_view line) {
    line = TrimBlanks(line);
    return !line.empty() && line.front() == ';';
}

// The key of a "key=value" line, or nullopt for any other line.
std::optional<std::string_view> KeyName(std::string_view line) {
    if (IsComment(line) || SectionName(line)) {
        return std::nullopt;
    }
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
        return std::nullopt;
    }
    return TrimBlanks(line.substr(0, equals));
}

// Where a section lies: its header line and the line after its last line.
struct SectionRange {
    std::size_t header;
    std::size_t end;
};

std::optional<SectionRange> FindSection(const std::vector<Line>& lines, std::string_view section) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto name = SectionName(lines[i].text);
        if (!name || !SameIgnoringAsciiCase(*name, section)) {
            continue;
        }
        std::size_t end = i + 1;
        while (end < lines.size() && !SectionName(lines[end].text)) {
            ++end;
        }
        return SectionRange{i, end};
    }
    return std::nullopt;
}

std::optional<std::size_t> FindKey(const std::vector<Line>& lines, SectionRange range,
                                   std::string_view key) {
    for (std::size_t i = range.header + 1; i < range.end; ++i) {
        const auto name = KeyName(lines[i].text);
        if (name && SameIgnoringAsciiCase(*name, key)) {
            return i;
        }
    }
    return std::nullopt;
}

// The whole file; an empty text when it does not exist, nullopt when it exists but cannot be
// read (a folder, no permission, a read error).
std::optional<std::string> ReadSettingsFile(const std::filesystem::path& file) {
    try {
        return ReadWholeFile(file.string());
    } catch (const Failure&) {
        struct stat st {};
        if (::stat(file.c_str(), &st) != 0 && errno == ENOENT) {
            return std::string();
        }
        return std::nullopt;
    }
}

// Replaces the file with bytes, making its folder first when it is missing.
bool WriteSettingsFile(const std::filesystem::path& file, std::string_view bytes) {
    std::error_code error;
    if (!file.parent_path().empty()) {
        std::filesystem::create_directories(file.parent_path(), error);
        if (error) {
            return false;
        }
    }
    try {
        WriteFileAtomically(file.string(), bytes);
        return true;
    } catch (const Failure&) {
        return false;
    }
}

// A value never adds a line: its line breaks are written as blanks.
std::string SingleLine(std::string_view value) {
    std::string line(value);
    for (char& c : line) {
        if (c == '\r' || c == '\n') {
            c = ' ';
        }
    }
    return line;
}

}  // namespace

std::optional<std::string> ReadProfileString(const std::filesystem::path& file,
                                             std::string_view section, std::string_view key) {
    const auto bytes = ReadSettingsFile(file);
    if (!bytes) {
        return std::nullopt;
    }
    const std::vector<Line> lines = SplitIniLines(*bytes);
    const auto range = FindSection(lines, section);
    if (!range) {
        return std::nullopt;
    }
    const auto index = FindKey(lines, *range, key);
    if (!index) {
        return std::nullopt;
    }
    const std::string& text = lines[*index].text;
    return std::string(TrimBlanks(std::string_view(text).substr(text.find('=') + 1)));
}

bool WriteProfileString(const std::filesystem::path& file, std::string_view section,
                        std::string_view key, std::string_view value) {
    // A file that exists but cannot be read is left alone rather than overwritten.
    const auto bytes = ReadSettingsFile(file);
    if (!bytes) {
        return false;
    }
    std::vector<Line> lines = SplitIniLines(*bytes);
    const std::string keyLine = std::string(key) + "=" + SingleLine(value);
    const auto range = FindSection(lines, section);
    if (!range) {
        if (!lines.empty() && lines.back().lineBreak.empty()) {
            lines.back().lineBreak = "\n";
        }
        // append rather than "[" + ...: GCC 12 at -O3 (Release) warns falsely on the latter.
        lines.push_back({std::string("[").append(section).append("]"), "\n"});
        lines.push_back({keyLine, "\n"});
    } else if (const auto index = FindKey(lines, *range, key)) {
        // Keep the key as it is spelt in the file; only the value changes.
        std::string& text = lines[*index].text;
        text = text.substr(0, text.find('=') + 1) + SingleLine(value);
    } else {
        // After the section's last line that is not blank, so that blank lines before the next
        // section stay where they are.
        std::size_t last = range->header;
        for (std::size_t i = range->header + 1; i < range->end; ++i) {
            if (!TrimBlanks(lines[i].text).empty()) {
                last = i;
            }
        }
        if (lines[last].lineBreak.empty()) {
            lines[last].lineBreak = "\n";
        }
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(last) + 1, Line{keyLine, "\n"});
    }
    return WriteSettingsFile(file, JoinIniLines(lines));
}

std::optional<int> ParseInteger(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') {
            return std::nullopt;
        }
    }
    int number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return number;
}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view defaultValue) const {
    return ReadProfileString(file_, section, key).value_or(std::string(defaultValue));
}

std::optional<int> IniFile::ReadInteger(std::string_view section, std::string_view key) const {
    const auto value = ReadProfileString(file_, section, key);
    return value ? ParseInteger(*value) : std::nullopt;
}

void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    if (!WriteProfileString(file_, section, key, value)) {
        throw IniWriteError("Unable to write to " + file_.filename().string());
    }
}

}  // namespace br
