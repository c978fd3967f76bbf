#include "cli/diff_charset.h"

#include <optional>
#include <string>
#include <string_view>

namespace br::cli {
namespace {

std::string Converted(std::string_view text, Charset from, Charset to) {
    return ConvertText(text, from, to).value_or(std::string(text));
}

// The line's text converted piece by piece, between its marks, so that each mark covers the
// same characters afterwards.
void ConvertLine(DiffLine& line, Charset from, Charset to) {
    std::string text;
    std::size_t at = 0;
    for (DiffLine::Mark& mark : line.marks) {
        text += Converted(std::string_view(line.text).substr(at, mark.begin - at), from, to);
        const std::size_t begin = text.size();
        text += Converted(std::string_view(line.text).substr(mark.begin, mark.end - mark.begin),
                          from, to);
        at = mark.end;
        mark = {begin, text.size()};
    }
    text += Converted(std::string_view(line.text).substr(at), from, to);
    line.text = std::move(text);
}

}  // namespace

FileDiff InTerminalCharset(const FileDiff& diff, Charset file, Charset terminal) {
    FileDiff shown = diff;
    if (file == terminal || (!file.IsEightBit() && !terminal.IsEightBit())) {
        return shown;  // UTF-16 and "auto" files come as UTF-8
    }
    for (DiffHunk& hunk : shown.hunks) {
        for (DiffLine& line : hunk.lines) {
            ConvertLine(line, file, terminal);
        }
    }
    return shown;
}

}  // namespace br::cli
