#include "engine/match/file_diff.h"

#include <algorithm>
#include <string>

#include "engine/text/text_file.h"

namespace br {
namespace {

struct Line {
    std::size_t begin = 0;  // in the file's text
    std::string_view text;
    std::string_view lineBreak;
};

// A line with occurrences, and where they start in it.
struct Change {
    std::size_t line = 0;
    std::vector<std::size_t> at;
    // What is written of it and of the next line makes one line break where they meet.
    bool joinsNext = false;
};

void Note(LineBreaks& kinds, std::string_view lineBreak) {
    kinds.lf |= lineBreak == "\n";
    kinds.crlf |= lineBreak == "\r\n";
    kinds.cr |= lineBreak == "\r";
}

// The runs of changed lines of a hunk, each as its old lines and then its new ones.
class HunkLines {
  public:
    HunkLines(std::size_t findSize, std::string_view replaceText, bool keepLineEnds)
        : findSize_(findSize), replaceText_(replaceText), keepLineEnds_(keepLineEnds) {}

    void AddContext(const Line& line) {
        EndRun();
        lines_.push_back({DiffLine::Kind::Context, std::string(line.text), {}, NoBreak(line)});
    }

    void AddChange(const Line& line, const Change& change) {
        DiffLine old{DiffLine::Kind::Removed, std::string(line.text), {}, NoBreak(line)};
        // The line as written, with where each replacement went.
        std::size_t copied = 0;
        for (const std::size_t at : change.at) {
            old.marks.push_back({at, at + findSize_});
            written_.append(line.text.substr(copied, at - copied));
            if (!replaceText_.empty()) {
                put_.push_back({written_.size(), written_.size() + replaceText_.size()});
            }
            written_.append(replaceText_);
            copied = at + findSize_;
        }
        written_.append(line.text.substr(copied));
        written_.append(keepLineEnds_ ? line.lineBreak : std::string_view("\r\n"));
        removed_.push_back(std::move(old));
        if (!change.joinsNext) {
            AddWritten();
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
    // Only a file's last line has no break; with CR LF written it gets one, which the diff's
    // header tells, so the lines need not.
    bool NoBreak(const Line& line) const { return keepLineEnds_ && line.lineBreak.empty(); }

    void EndRun() {
        for (std::vector<DiffLine>* run : {&removed_, &added_}) {
            std::move(run->begin(), run->end(), std::back_inserter(lines_));
            run->clear();
        }
    }

    // The new lines of what was written since the last of them: read back as the reader reads
    // it, so a break in the replacement starts a new line.
    void AddWritten() {
        std::size_t next = 0;  // the first mark that may reach into the line
        ForEachLine(written_, [&](std::string_view text, std::string_view lineBreak) {
            const std::size_t begin = static_cast<std::size_t>(text.data() - written_.data());
            const std::size_t end = begin + text.size();
            DiffLine added{DiffLine::Kind::Added, std::string(text), {}, lineBreak.empty()};
            for (std::size_t k = next; k < put_.size() && put_[k].begin < end; ++k) {
                const std::size_t from = std::max(put_[k].begin, begin);
                const std::size_t to = std::min(put_[k].end, end);
                if (from < to) {
                    added.marks.push_back({from - begin, to - begin});
                }
                if (put_[k].end <= end) {
                    next = k + 1;
                }
            }
            added_.push_back(std::move(added));
        });
        written_.clear();
        put_.clear();
    }

    std::size_t findSize_;
    std::string_view replaceText_;
    bool keepLineEnds_;
    std::vector<DiffLine> lines_;
    std::vector<DiffLine> removed_;
    std::vector<DiffLine> added_;
    std::string written_;
    std::vector<DiffLine::Mark> put_;
};

}  // namespace

FileDiff DiffRewrite(std::string_view text, const std::vector<std::size_t>& positions,
                     std::size_t findSize, std::string_view replaceText, std::size_t context,
                     LineEnds lineEnds) {
    const bool keepLineEnds = lineEnds == LineEnds::Keep;
    FileDiff diff;
    std::vector<Line> lines;
    ForEachLine(text, [&](std::string_view line, std::string_view lineBreak) {
        lines.push_back({static_cast<std::size_t>(line.data() - text.data()), line, lineBreak});
        Note(diff.oldBreaks, lineBreak);
    });
    if (keepLineEnds) {
        diff.newBreaks = diff.oldBreaks;
    } else {
        const LineBreaks& old = diff.oldBreaks;
        diff.newBreaks.crlf = old.lf || old.crlf || old.cr;
        diff.breakAddedAtEnd = !lines.empty() && lines.back().lineBreak.empty();
    }

    std::vector<Change> changes;
    std::size_t line = 0;
    for (const std::size_t pos : positions) {
        while (line + 1 < lines.size() && pos >= lines[line].begin + lines[line].text.size()) {
            ++line;
        }
        if (changes.empty() || changes.back().line != line) {
            changes.push_back({line, {}});
        }
        changes.back().at.push_back(pos - lines[line].begin);
    }

    // A kept lone CR, and a line written to start with LF after it, make one CR LF: the two
    // lines become one, and both are changed.
    if (keepLineEnds) {
        const auto writtenStartsWithLf = [&](const Change& change) {
            const Line& line = lines[change.line];
            std::size_t at = 0;
            for (const std::size_t occurrence : change.at) {
                if (occurrence != at) {
                    return false;  // text before it, which holds no break
                }
                if (!replaceText.empty()) {
                    return replaceText.front() == '\n';
                }
                at = occurrence + findSize;
            }
            return at == line.text.size() && line.lineBreak == "\n";
        };
        std::vector<Change> joined;
        for (Change& change : changes) {
            const std::size_t i = change.line;
            if (i > 0 && lines[i - 1].lineBreak == "\r" && writtenStartsWithLf(change)) {
                if (joined.empty() || joined.back().line != i - 1) {
                    joined.push_back({i - 1, {}});
                }
                joined.back().joinsNext = true;
            }
            joined.push_back(std::move(change));
        }
        changes = std::move(joined);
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
        HunkLines hunkLines(findSize, replaceText, keepLineEnds);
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
