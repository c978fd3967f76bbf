#include "cli/interactive.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdio>
#include <optional>
#include <string_view>

#include "cli/terminal_colors.h"
#include "cli/terminal_text.h"

namespace br::cli {
namespace {

constexpr std::string_view kQuestion = "Replace? [y,n,a,d,q,?] ";
// On a long line, the bytes shown either side of the occurrence; the rest is cut, as "...".
constexpr std::size_t kAround = 60;
constexpr std::string_view kCut = "...";

bool Continues(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;  // a UTF-8 sequence goes on
}

// Where the line is shown from: its start, or kAround bytes before at when it has more than
// twice that before it.
std::size_t ShownFrom(std::string_view text, std::size_t lineStart, std::size_t at) {
    if (at - lineStart <= 2 * kAround) {
        return lineStart;
    }
    std::size_t from = at - kAround;
    while (from < at && Continues(text[from])) {
        ++from;
    }
    return from;
}

// Where it is shown to: its end, or kAround bytes after at.
std::size_t ShownTo(std::string_view text, std::size_t at, std::size_t lineEnd) {
    if (lineEnd - at <= 2 * kAround) {
        return lineEnd;
    }
    std::size_t to = at + kAround;
    while (to > at && Continues(text[to])) {
        --to;
    }
    return to;
}

// A stretch of the file's text as the terminal shows it.
std::string Shown(std::string_view text, Charset from, Charset terminal) {
    if (from != terminal && (from.IsEightBit() || terminal.IsEightBit())) {
        if (const std::optional<std::string> converted = ConvertText(text, from, terminal)) {
            return ShownOnTerminal(*converted);
        }
    }
    return ShownOnTerminal(text);
}

}  // namespace

const char kAnswersHelp[] =
    "y - replace this one\n"
    "n - leave this one\n"
    "a - replace this one and the rest of this file\n"
    "d - leave this one and the rest of this file\n"
    "q - stop: write what was answered in this file, touch no later file\n"
    "? - show this help\n";

std::string OccurrenceText(const FileToChoose& file, std::size_t i, const std::vector<bool>& chosen,
                           bool color, Charset terminalSet) {
    const ShownOccurrence& at = file.occurrences[i];
    const std::string_view text = file.text;
    const std::size_t lineStart = at.begin == 0 ? 0 : text.rfind('\n', at.begin - 1) + 1;
    std::size_t lineEnd = std::min(text.find('\n', at.end), text.size());
    if (lineEnd > at.end && text[lineEnd - 1] == '\r') {
        --lineEnd;
    }
    const auto shown = [&](std::size_t from, std::size_t to) {
        return Shown(text.substr(from, to - from), file.charset, terminalSet);
    };
    // The line up to the occurrence, with the earlier ones chosen on it replaced; a long one
    // around the occurrence only, so that each question stays a few lines of the terminal.
    const std::size_t from = ShownFrom(text, lineStart, at.begin);
    const std::size_t to = ShownTo(text, at.end, lineEnd);
    std::string before(from > lineStart ? kCut : "");
    std::size_t copied = from;
    for (std::size_t j = 0; j < i; ++j) {
        const ShownOccurrence& earlier = file.occurrences[j];
        if (earlier.line != at.line || j >= chosen.size() || !chosen[j]) {
            continue;
        }
        if (earlier.begin < copied) {
            copied = std::max(copied, earlier.end);
            continue;
        }
        before += shown(copied, earlier.begin);
        before += Shown(earlier.replacement, file.charset, terminalSet);
        copied = earlier.end;
    }
    before += shown(copied, at.begin);
    std::string after = shown(at.end, to);
    if (to < lineEnd) {
        after += kCut;
    }
    const auto line = [&](char sign, std::string_view lineColor, const std::string& marked) {
        std::string out;
        if (color) {
            out.append(lineColor);
        }
        out += sign;
        out += before;
        if (color) {
            out.append(kInverse).append(marked).append(kInverseOff);
        } else {
            out.append("[[").append(marked).append("]]");
        }
        out += after;
        if (color) {
            out.append(kReset);
        }
        return out + '\n';
    };
    std::string out = ShownOnTerminal(file.name) + ":" + std::to_string(at.line) + "\n";
    out += line('-', kRed, shown(at.begin, at.end));
    out += line('+', kGreen, Shown(at.replacement, file.charset, terminalSet));
    return out;
}

TerminalChooser::TerminalChooser(Terminal& terminal, bool color, const StopRequest* stop)
    : terminal_(terminal), color_(color), stop_(stop), terminalSet_(LocaleCharset()) {}

void TerminalChooser::Show(const std::string& text) {
    std::fflush(stdout);
    std::fflush(stderr);
    (void)terminal_.Write(text);  // a terminal that is gone ends the answers at the next read
}

Choice TerminalChooser::Choose(const FileToChoose& file) {
    Choice choice;
    const std::size_t n = file.occurrences.size();
    choice.chosen.assign(n, false);
    if (file.again) {
        Show(ShownOnTerminal(file.name) +
             " changed on disk while it was asked about: asking again from its new text\n");
    }
    for (std::size_t i = 0; i < n; ++i) {
        Show(OccurrenceText(file, i, choice.chosen, color_, terminalSet_));
        char answer = 0;
        while (answer == 0) {
            Show(std::string(kQuestion));
            const std::optional<std::string> line = terminal_.ReadLine(stop_);
            if (!line) {
                Show("\n");
                answer = 'q';  // end of input
                break;
            }
            const std::size_t first = line->find_first_not_of(" \t\r");
            const char typed =
                first == std::string::npos
                    ? 0
                    : static_cast<char>(std::tolower(static_cast<unsigned char>((*line)[first])));
            if (std::string_view("ynadq").find(typed) != std::string_view::npos && typed != 0) {
                answer = typed;
            } else if (typed != 0) {
                Show(kAnswersHelp);
            }
        }
        switch (answer) {
            case 'y':
                choice.chosen[i] = true;
                break;
            case 'n':
                break;
            case 'a':
                std::fill(choice.chosen.begin() + static_cast<std::ptrdiff_t>(i),
                          choice.chosen.end(), true);
                return choice;
            case 'd':
                return choice;
            default:  // 'q'
                choice.stopAfter = true;
                return choice;
        }
    }
    return choice;
}

}  // namespace br::cli
