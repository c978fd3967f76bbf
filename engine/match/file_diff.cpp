#include "engine/match/file_diff.h"

#include <algorithm>
#include <string>

#include "engine/text/text_file.h"

namespace br {
namespace {

// A line as diff -u and patch see it: the bytes up to and without its LF, so that a CR before
// the LF, and a lone CR, stay part of it.
struct Line {
    std::size_t begin = 0;  // in the file's text
    std::string_view text;
    bool lf = false;  // only the file's last line may have none
};

std::vector<Line> LfLines(std::string_view text) {
    std::vector<Line> lines;
    for (std::size_t begin = 0; begin < text.size();) {
        const std::size_t lf = text.find('\n', begin);
        const std::size_t end = lf == std::string_view::npos ? text.size() : lf;
        lines.push_back({begin, text.substr(begin, end - begin), end < text.size()});
        begin = end + 1;
    }
    return lines;
}

// A line with matches, and the text that replaces each.
struct Change {
    std::size_t line = 0;
    std::vector<Match> at;  // in the line
    std::vector<std::string> put;
};

void Note(LineBreaks& kinds, std::string_view lineBreak) {
    kinds.lf |= lineBreak == "\n";
    kinds.crlf |= lineBreak == "\r\n";
    kinds.cr |= lineBreak == "\r";
}

// The runs of changed lines of a hunk, each as its old lines and then its new ones.
class HunkLines {
  public:
    void AddContext(const Line& line) {
        EndRun();
        lines_.push_back({DiffLine::Kind::Context, std::string(line.text), {}, !line.lf});
    }

    // The old line against what its replacements make of it, read back at its LFs, so that a
    // break in the replacement starts a new line.
    void AddChange(const Line& line, const Change& change) {
        DiffLine old{DiffLine::Kind::Removed, std::string(line.text), {}, !line.lf};
        std::string written;
        std::vector<DiffLine::Mark> put;
        std::size_t copied = 0;
        for (std::size_t k = 0; k < change.at.size(); ++k) {
            const Match& at = change.at[k];
            const std::string& text = change.put[k];
            old.marks.push_back({at.begin, at.end});
            written.append(line.text.substr(copied, at.begin - copied));
            if (!text.empty()) {
                put.push_back({written.size(), written.size() + text.size()});
            }
            written.append(text);
            copied = at.end;
        }
        written.append(line.text.substr(copied));
        if (line.lf) {
            written += '\n';
        }
        removed_.push_back(std::move(old));

        std::size_t next = 0;  // the first mark that may reach into the line
        for (const Line& piece : LfLines(written)) {
            const std::size_t begin = piece.begin;
            const std::size_t end = begin + piece.text.size();
            DiffLine added{DiffLine::Kind::Added, std::string(piece.text), {}, !piece.lf};
            for (std::size_t k = next; k < put.size() && put[k].begin < end; ++k) {
                const std::size_t from = std::max(put[k].begin, begin);
                const std::size_t to = std::min(put[k].end, end);
                if (from < to) {
                    added.marks.push_back({from - begin, to - begin});
                }
                if (put[k].end <= end) {
                    next = k + 1;
                }
            }
            added_.push_back(std::move(added));
        }
    }

    // The lines, counted for both sides.
    std::vector<DiffLine> Take(std::size_t& oldLines, std::size_t& newLines) {
        EndRun();
        oldLines = newLines = 0;
        for (const DiffLine& line : lines_) {
            oldLines += line.kind != DiffLine::Kind::Added;
            newLines += line.kind != DiffLine::Kind::Removed;
        }
        return std::move(lines_);
    }

  private:
    void EndRun() {
        for (std::vector<DiffLine>* run : {&removed_, &added_}) {
            std::move(run->begin(), run->end(), std::back_inserter(lines_));
            run->clear();
        }
    }

    std::vector<DiffLine> lines_;
    std::vector<DiffLine> removed_;
    std::vector<DiffLine> added_;
};

}  // namespace

FileDiff DiffRewrite(std::string_view text, const std::vector<Match>& matches,
                     const Replacement& replacement, std::size_t context, LineEnds lineEnds) {
    FileDiff diff;
    bool lastLineOpen = false;
    ForEachLine(text, [&](std::string_view, std::string_view lineBreak) {
        Note(diff.oldBreaks, lineBreak);
        lastLineOpen = lineBreak.empty();
    });
    if (lineEnds == LineEnds::Keep) {
        diff.newBreaks = diff.oldBreaks;
    } else {
        const LineBreaks& old = diff.oldBreaks;
        diff.newBreaks.crlf = old.lf || old.crlf || old.cr;
        diff.breakAddedAtEnd = lastLineOpen;
    }

    // The lines keep the breaks they have on both sides: what the run changes of them is told
    // once for the file (oldBreaks, newBreaks, breakAddedAtEnd), so that the diff applies to the
    // file as it is, and gives what the run writes when no break changes.
    const std::vector<Line> lines = LfLines(text);
    std::vector<Change> changes;
    std::size_t line = 0;
    std::string scratch;
    for (const Match& m : matches) {
        // A match may be empty, and may sit at a line's end or on an empty line: it belongs to
        // the line it starts in, up to where the next one starts.
        while (line + 1 < lines.size() && m.begin >= lines[line + 1].begin) {
            ++line;
        }
        if (changes.empty() || changes.back().line != line) {
            changes.push_back({line, {}, {}});
        }
        const std::size_t begin = lines[line].begin;
        changes.back().at.push_back({m.begin - begin, m.end - begin, m.pair});
        changes.back().put.emplace_back(replacement.For(m, text, scratch));
    }

    context = std::min(context, lines.size());
    std::size_t oldDone = 0;  // lines of either side up to the end of the hunks made
    std::size_t newDone = 0;
    for (std::size_t c = 0; c < changes.size();) {
        // A hunk takes each change that its context reaches or touches.
        std::size_t last = c;
        while (last + 1 < changes.size() &&
               changes[last + 1].line - changes[last].line <= 2 * context + 1) {
            ++last;
        }
        const std::size_t first = changes[c].line - std::min(context, changes[c].line);
        const std::size_t end = std::min(lines.size(), changes[last].line + context + 1);
        HunkLines hunkLines;
        for (std::size_t i = first, next = c; i < end; ++i) {
            if (next <= last && changes[next].line == i) {
                hunkLines.AddChange(lines[i], changes[next++]);
            } else {
                hunkLines.AddContext(lines[i]);
            }
        }
        DiffHunk hunk;
        hunk.lines = hunkLines.Take(hunk.oldLines, hunk.newLines);
        hunk.oldStart = first + (hunk.oldLines > 0 ? 1 : 0);
        hunk.newStart = newDone + (first - oldDone) + (hunk.newLines > 0 ? 1 : 0);
        oldDone = end;
        newDone = hunk.newStart + hunk.newLines - (hunk.newLines > 0 ? 1 : 0);
        diff.hunks.push_back(std::move(hunk));
        c = last + 1;
    }
    return diff;
}

}  // namespace br
