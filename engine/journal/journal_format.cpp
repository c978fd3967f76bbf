/*
 * Turns a run's journal into text and reads it back, on strings alone, with no file access and no
 * state between calls. The Format functions build lines without a sum, and WithSum closes them
 * with one before they are appended. Reading goes the other way: ParseJournal has CheckLines
 * verify and strip the sum lines first, then takes the header strictly by position and the later
 * lines by keyword, matching placed lines to entries by number. Writer and reader share field
 * order, keywords and escapes, so a change to one side needs the same change on the other.
 */
#include "engine/journal/journal_format.h"

#include <xxhash.h>

#include <charconv>
#include <utility>

namespace br {
namespace {

// Compared as a whole line, so a journal that opens with any other text is refused, not read in
// part.
constexpr std::string_view kMagic = "batchreplace journal 1";

// With tab and LF escaped, a text can neither add a field nor start a new line, so it can't pass
// for a sum line either. The backslash is escaped too, which lets Unescaped tell an escape from a
// backslash that was in the text.
std::string Escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\n':
                out += "\\n";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// The inverse of Escaped. An empty text gives an empty string; nullopt is kept for text that
// Escaped can't have produced.
std::optional<std::string> Unescaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        // Steps onto the character after the backslash; a backslash that ends the text has none,
        // and reading on would go past the end.
        if (++i == text.size()) {
            return std::nullopt;
        }
        switch (text[i]) {
            case '\\':
                out += '\\';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case 'n':
                out += '\n';
                break;
            default:
                return std::nullopt;
        }
    }
    return out;
}

// Splits at each separator and keeps empty fields, so n separators give n + 1 fields and an empty
// backup name still holds its place in a file line. The views point into line's buffer and must
// not outlive it.
std::vector<std::string_view> Fields(std::string_view line, char separator = '\t') {
    std::vector<std::string_view> fields;
    for (;;) {
        const std::size_t end = line.find(separator);
        // Without a further separator, end is npos and substr takes all that is left.
        fields.push_back(line.substr(0, end));
        if (end == std::string_view::npos) {
            return fields;
        }
        line.remove_prefix(end + 1);
    }
}

template <typename Number>
std::optional<Number> NumberIn(std::string_view text) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be the number: "12" is read, while "12x", "+12", an empty text or a
    // value too large for Number gives nullopt. A minus sign is taken only for signed types.
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}

std::string FormatKept(const KeptVersion& kept) {
    if (kept.how == KeptVersion::How::None) {
        return "none";
    }
    // The mode is written in decimal like the other numbers: a linked file with mode 0644 starts
    // "link:420:".
    return std::string(kept.how == KeptVersion::How::Link ? "link" : "copy") + ":" +
           std::to_string(kept.mode) + ":" + std::to_string(kept.owner) + ":" +
           std::to_string(kept.group) + ":" + std::to_string(kept.mtimeNs);
}

std::optional<KeptVersion> ParseKept(std::string_view text) {
    KeptVersion kept;
    if (text == "none") {
        return kept;
    }
    const std::vector<std::string_view> parts = Fields(text, ':');
    if (parts.size() != 5 || (parts[0] != "link" && parts[0] != "copy")) {
        // Kept apart from "none", which is a valid value: nullopt here makes ParseEntry drop the
        // whole entry.
        return std::nullopt;
    }
    kept.how = parts[0] == "link" ? KeptVersion::How::Link : KeptVersion::How::Copy;
    const auto mode = NumberIn<std::uint32_t>(parts[1]);
    const auto owner = NumberIn<std::uint32_t>(parts[2]);
    const auto group = NumberIn<std::uint32_t>(parts[3]);
    const auto mtime = NumberIn<std::int64_t>(parts[4]);
    if (!mode || !owner || !group || !mtime) {
        return std::nullopt;
    }
    kept.mode = *mode;
    kept.owner = *owner;
    kept.group = *group;
    kept.mtimeNs = *mtime;
    return kept;
}

std::optional<JournalEntry> ParseEntry(const std::vector<std::string_view>& f) {
    // The keyword and ten values. The positions below are those FormatEntry writes, with the new
    // version's size and hash ahead of the replaced one's.
    if (f.size() != 11) {
        return std::nullopt;
    }
    JournalEntry entry;
    const auto number = NumberIn<std::size_t>(f[1]);
    auto name = Unescaped(f[2]);
    auto target = Unescaped(f[3]);
    const auto size = NumberIn<std::uint64_t>(f[4]);
    const auto hash = ContentHash::FromHex(f[5]);
    const auto replacedSize = NumberIn<std::uint64_t>(f[6]);
    const auto replacedHash = ContentHash::FromHex(f[7]);
    const auto previous = ParseKept(f[8]);
    auto backup = Unescaped(f[9]);
    const auto oldBackup = ParseKept(f[10]);
    // Checked together before any value is used, so one unreadable field rejects the entry and
    // none is ever half filled.
    if (!number || !name || !target || !size || !hash || !replacedSize || !replacedHash ||
        !previous || !backup || !oldBackup) {
        return std::nullopt;
    }
    entry.replaced = {*replacedHash, *replacedSize};
    entry.number = *number;
    entry.name = std::move(*name);
    entry.target = std::move(*target);
    entry.written = {*hash, *size};
    entry.previous = *previous;
    entry.backup = std::move(*backup);
    entry.oldBackup = *oldBackup;
    return entry;
}

// The header's lines in order: the value after each keyword.
constexpr std::string_view kHeaderKeys[] = {"time", "find", "replace", "options"};

// Reads the value for kHeaderKeys[index]; the cases follow that array's order. False makes
// ParseJournal give up on the whole journal.
bool ParseHeaderLine(std::size_t index, std::string_view value, JournalHeader& header) {
    switch (index) {
        case 0: {
            const auto time = NumberIn<std::int64_t>(value);
            header.time = time.value_or(0);
            return time.has_value();
        }
        case 1:
        case 2: {
            auto text = Unescaped(value);
            (index == 1 ? header.findText : header.replaceText) = text.value_or("");
            return text.has_value();
        }
        default: {
            const std::vector<std::string_view> o = Fields(value, ' ');
            if (o.size() != 4) {
                return false;
            }
            // A word other than the expected one reads as off; only a wrong number of words fails
            // the line.
            header.wholeWords = o[0] == "whole-words";
            header.makeBackup = o[1] == "backup";
            // Older journals name only utf-8 and windows-1252; a set this build does not know
            // leaves the texts shown as UTF-8.
            header.charset = Charset::Named(o[2]).value_or(Charset::Utf8);
            header.lineEnds = o[3] == "keep" ? LineEnds::Keep : LineEnds::CrLf;
            return true;
        }
    }
}

// Each line after the header, and the header as a whole, is followed by a line "sum HEX": the
// XXH32 of the bytes it covers, in 8 hex digits. Journals written before these lines existed
// have none, and are read as they are.
constexpr std::string_view kSum = "sum\t";

// The journal's complete lines (without their line ends), the sum lines checked and left out.
struct CheckedLines {
    // Views into the text given to CheckLines, valid only as long as it is.
    std::vector<std::string_view> lines;
    std::size_t damaged = 0;  // the first line found damaged, from 1; 0: none
};

// A sum line that does not match, or lines without one, are a cut-off last write where nothing
// complete follows them, and damage anywhere else.
CheckedLines CheckLines(std::string_view text) {
    std::vector<std::string_view> all;  // each with its line end
    bool summed = false;
    // Text after the last line end never gets into the list, which is how a line cut in the middle
    // is ignored.
    for (std::size_t at = 0, end = 0; (end = text.find('\n', at)) != std::string_view::npos;
         at = end + 1) {
        all.push_back(text.substr(at, end + 1 - at));
        summed = summed || all.back().starts_with(kSum);
    }
    CheckedLines checked;
    const auto take = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            checked.lines.push_back(all[i].substr(0, all[i].size() - 1));
        }
    };
    // One sum line anywhere means that all lines need one; with none, everything is taken
    // unchecked.
    if (!summed) {
        take(0, all.size());
        return checked;
    }
    std::size_t block = 0;  // the first line the next sum covers
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (!all[i].starts_with(kSum)) {
            continue;
        }
        // The lines lie next to each other in text, so the span from the block's first byte to the
        // sum line's first byte is exactly what was summed, line ends included.
        const std::string_view covered(all[block].data(),
                                       static_cast<std::size_t>(all[i].data() - all[block].data()));
        // Writes the sum anew over the covered bytes and compares that whole line. A sum line
        // right after another covers nothing and counts as damage.
        if (i == block || WithSum(std::string(covered)).substr(covered.size()) != all[i]) {
            checked.damaged = i + 1 == all.size() ? 0 : block + 1;
            return checked;
        }
        take(block, i);
        block = i + 1;
    }
    // A line and its sum go out in one write, so a cut leaves at most one whole line without its
    // sum. That line is dropped silently; two or more mean damage.
    if (all.size() - block > 1) {
        checked.damaged = block + 1;
    }
    return checked;
}

}  // namespace

std::string WithSum(std::string text) {
    static constexpr char kDigits[] = "0123456789abcdef";
    // The seed is part of the format: with another one, the sums in existing journals would no
    // longer match.
    const std::uint32_t sum = XXH32(text.data(), text.size(), 0);
    std::string hex(8, '0');
    for (int i = 0; i < 8; ++i) {
        // Fills from the right, lowest four bits first: a sum of 0x2a puts 'a' in hex[7], '2' in
        // hex[6] and leaves the zeros before them, so the length is fixed.
        hex[7 - i] = kDigits[(sum >> (4 * i)) & 15];
    }
    text += std::string(kSum) + hex + "\n";
    return text;
}

namespace {

// The lines after the options: the further pairs and the modes.
std::string FormatMatching(const JournalHeader& header) {
    std::string lines;
    for (const TextPair& pair : header.morePairs) {
        lines += "pair\t" + Escaped(pair.find) + "\t" + Escaped(pair.replace) + "\n";
    }
    std::string modes;
    for (const auto& [on, name] :
         {std::pair{header.caseSensitive, "match-case"},
          std::pair{header.preserveCase, "preserve-case"}, std::pair{header.regex, "regex"}}) {
        if (on) {
            if (!modes.empty()) {
                modes += ' ';
            }
            modes += name;
        }
    }
    // A run with every mode off gets no modes line, and reading leaves the three flags false.
    if (!modes.empty()) {
        lines += "modes\t" + modes + "\n";
    }
    return lines;
}

}  // namespace

// The keywords must come in the order of kHeaderKeys. The result has several lines but gets a
// single sum, so pairs and modes are covered together with the rest.
std::string FormatHeader(const JournalHeader& header) {
    return std::string(kMagic) + "\ntime\t" + std::to_string(header.time) + "\nfind\t" +
           Escaped(header.findText) + "\nreplace\t" + Escaped(header.replaceText) + "\noptions\t" +
           (header.wholeWords ? "whole-words" : "-") + " " + (header.makeBackup ? "backup" : "-") +
           " " + std::string(header.charset.Name()) + " " +
           (header.lineEnds == LineEnds::Keep ? "keep" : "crlf") + "\n" + FormatMatching(header);
}

std::string FormatEntry(const JournalEntry& e) {
    return "file\t" + std::to_string(e.number) + "\t" + Escaped(e.name) + "\t" + Escaped(e.target) +
           "\t" + std::to_string(e.written.size) + "\t" + e.written.hash.Hex() + "\t" +
           std::to_string(e.replaced.size) + "\t" + e.replaced.hash.Hex() + "\t" +
           FormatKept(e.previous) + "\t" + Escaped(e.backup) + "\t" + FormatKept(e.oldBackup) +
           "\n";
}

// RunJournal::Placed passes 0 when it can't read the file's time; the entry still counts as placed
// when read back.
std::string FormatPlaced(std::size_t number, std::int64_t mtimeNs) {
    return "placed\t" + std::to_string(number) + "\t" + std::to_string(mtimeNs) + "\n";
}

// The time is only recorded: ParseJournal goes by the keyword alone.
std::string FormatUndone(std::int64_t time) {
    return "undone\t" + std::to_string(time) + "\n";
}

std::optional<JournalText> ParseJournal(std::string_view text) {
    JournalText journal;
    std::size_t headerLines = 0;
    // Null for 0, for a number beyond the entries read so far and for text that is no number. The
    // pointer holds only until the next entry is added, since the vector may move.
    const auto entryNumbered = [&](std::string_view field) -> JournalEntry* {
        const auto number = NumberIn<std::size_t>(field);
        if (!number || *number == 0 || *number > journal.entries.size()) {
            return nullptr;
        }
        return &journal.entries[*number - 1];
    };
    const CheckedLines checked = CheckLines(text);
    journal.damagedLine = checked.damaged;
    for (std::size_t lineNo = 0; lineNo < checked.lines.size(); ++lineNo) {
        const std::string_view line = checked.lines[lineNo];
        if (lineNo == 0) {
            if (line != kMagic) {
                return std::nullopt;
            }
            continue;
        }
        const std::vector<std::string_view> f = Fields(line);
        // The first four lines after the magic must all be there, in order and readable. From then
        // on a line that can't be read is just skipped.
        if (headerLines < std::size(kHeaderKeys)) {
            if (f.size() != 2 || f[0] != kHeaderKeys[headerLines] ||
                !ParseHeaderLine(headerLines, f[1], journal.header)) {
                return std::nullopt;
            }
            ++headerLines;
            continue;
        }
        if (f[0] == "file") {
            // Numbers follow one another, so an entry is found by its number.
            std::optional<JournalEntry> entry = ParseEntry(f);
            // After entries 1 and 2 a line numbered 4 is dropped, and so is every later one until
            // a 3 comes; otherwise number - 1 would point at the wrong entry.
            if (entry && entry->number == journal.entries.size() + 1) {
                journal.entries.push_back(std::move(*entry));
            }
        } else if (f[0] == "placed" && f.size() == 3) {
            JournalEntry* entry = entryNumbered(f[1]);
            const auto mtime = NumberIn<std::int64_t>(f[2]);
            if (entry != nullptr && mtime) {
                entry->placed = true;
                entry->placedMtimeNs = *mtime;
            }
        } else if (f[0] == "undone") {
            journal.undone = true;
        } else if (f[0] == "pair" && f.size() == 3 && journal.entries.empty()) {
            auto find = Unescaped(f[1]);
            auto replace = Unescaped(f[2]);
            if (find && replace) {
                journal.header.morePairs.push_back({std::move(*find), std::move(*replace)});
            }
        } else if (f[0] == "modes" && f.size() == 2) {
            // Unknown words change nothing, and a flag once set stays set.
            for (const std::string_view mode : Fields(f[1], ' ')) {
                journal.header.caseSensitive |= mode == "match-case";
                journal.header.preserveCase |= mode == "preserve-case";
                journal.header.regex |= mode == "regex";
            }
        }
    }
    // Also the way out for an empty text, which never reaches the check of the first line.
    if (headerLines < std::size(kHeaderKeys)) {
        return std::nullopt;
    }
    return journal;
}

}  // namespace br
