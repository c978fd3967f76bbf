#include "cli/diff_text.h"

#include <algorithm>

#include "cli/terminal_colors.h"
#include "cli/terminal_text.h"

namespace br::cli {
namespace {

std::string BreakNames(const LineBreaks& breaks) {
    std::string names;
    for (const auto& [present, name] : {std::pair{breaks.lf, "LF"}, std::pair{breaks.crlf, "CR LF"},
                                        std::pair{breaks.cr, "CR"}}) {
        if (present) {
            names += names.empty() ? "" : ", ";
            names += name;
        }
    }
    return names;
}

// "line ends: LF -> CR LF", or nothing when every line keeps its break.
std::string LineEndsNote(const FileDiff& diff) {
    std::string note;
    if (diff.oldBreaks != diff.newBreaks) {
        note = BreakNames(diff.oldBreaks) + " -> " + BreakNames(diff.newBreaks);
    }
    if (diff.breakAddedAtEnd) {
        note += note.empty() ? "" : ", and ";
        note += "CR LF added after the last line";
    }
    return note.empty() ? note : "line ends: " + note;
}

// "-START,LINES" as diff writes it: ",1" left out.
std::string Range(char side, std::size_t start, std::size_t lines) {
    // Appended piece by piece: GCC 12 at -O3 (Release) warns falsely on side + std::string.
    std::string range(1, side);
    range += std::to_string(start);
    if (lines != 1) {
        range += ',';
        range += std::to_string(lines);
    }
    return range;
}

// A file's name in a diff header as git writes it, so that patch reads it back: with a space,
// followed by a tab (which ends the name for patch); with a control character, a quote or a
// backslash, in double quotes and C escapes.
std::string HeaderName(std::string_view side, std::string_view name) {
    const auto needsQuotes = [](unsigned char c) {
        return c < ' ' || c == 0x7f || c == '"' || c == '\\';
    };
    if (std::none_of(name.begin(), name.end(), needsQuotes)) {
        const bool space = name.find(' ') != std::string_view::npos;
        return std::string(side).append(name).append(space ? "\t" : "");
    }
    std::string quoted = "\"";  // then appended: GCC 12 at -O3 warns falsely on "\"" + side
    quoted += side;
    for (const unsigned char c : name) {
        if (c == '"' || c == '\\') {
            quoted.append(1, '\\').append(1, static_cast<char>(c));
        } else if (needsQuotes(c)) {
            AppendCEscape(quoted, c);
        } else {
            quoted += static_cast<char>(c);
        }
    }
    return quoted + '"';
}

// Appends text as the style shows it: escaped for a terminal, tabs kept.
void AppendShown(std::string& out, std::string_view text, const DiffStyle& style) {
    if (style.escaped) {
        out.append(ShownOnTerminal(text));
    } else {
        out.append(text);
    }
}

void AppendLine(std::string& out, std::string_view color, std::string_view text,
                const DiffStyle& style) {
    if (style.color) {
        out.append(color);
    }
    AppendShown(out, text, style);
    if (style.color) {
        out.append(kReset);
    }
    out += '\n';
}

void AppendDiffLine(std::string& out, const DiffLine& line, const DiffStyle& style) {
    static constexpr char kSigns[] = {' ', '-', '+'};
    std::string_view text = line.text;
    // The CR of a CR LF goes out as it is, after the colours: patch needs it, and on a
    // terminal it shows nothing.
    const bool cr = (style.color || style.escaped) && text.ends_with('\r');
    if (cr) {
        text.remove_suffix(1);
    }
    const std::string_view color = line.kind == DiffLine::Kind::Removed ? kRed
                                   : line.kind == DiffLine::Kind::Added ? kGreen
                                                                        : std::string_view();
    const bool colored = style.color && !color.empty();
    if (colored) {
        out.append(color);
    }
    out += kSigns[static_cast<int>(line.kind)];
    std::size_t copied = 0;
    if (colored) {
        for (const DiffLine::Mark& mark : line.marks) {
            const std::size_t begin = std::min(mark.begin, text.size());
            const std::size_t end = std::min(mark.end, text.size());
            AppendShown(out, text.substr(copied, begin - copied), style);
            out.append(kInverse);
            AppendShown(out, text.substr(begin, end - begin), style);
            out.append(kInverseOff);
            copied = end;
        }
    }
    AppendShown(out, text.substr(copied), style);
    if (colored) {
        out.append(kReset);
    }
    if (cr) {
        out += '\r';
    }
    out += '\n';
    if (line.noBreak) {
        out += "\\ No newline at end of file\n";
    }
}

}  // namespace

bool UseColor(ColorWhen when, bool toTerminal, const char* noColor) {
    switch (when) {
        case ColorWhen::Always:
            return true;
        case ColorWhen::Never:
            return false;
        case ColorWhen::Auto:
            break;
    }
    return toTerminal && (noColor == nullptr || *noColor == '\0');
}

std::string DiffText(std::string_view name, const FileDiff& diff, DiffStyle style) {
    std::string out;
    if (const std::string note = LineEndsNote(diff); !note.empty()) {
        AppendLine(out, kBold, note, style);
    }
    AppendLine(out, kBold, "--- " + HeaderName("a/", name), style);
    AppendLine(out, kBold, "+++ " + HeaderName("b/", name), style);
    for (const DiffHunk& hunk : diff.hunks) {
        AppendLine(out, kCyan,
                   "@@ " + Range('-', hunk.oldStart, hunk.oldLines) + " " +
                       Range('+', hunk.newStart, hunk.newLines) + " @@",
                   style);
        for (const DiffLine& line : hunk.lines) {
            AppendDiffLine(out, line, style);
        }
    }
    return out;
}

}  // namespace br::cli
