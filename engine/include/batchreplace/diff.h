// What a run writes into a file, as a unified diff shows it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace br {

// The kinds of line break a text holds.
struct LineBreaks {
    bool lf = false;
    bool crlf = false;
    bool cr = false;  // a CR not followed by LF
    bool operator==(const LineBreaks&) const = default;
};

// One line of a diff as diff -u writes it: the bytes up to its LF, without the LF; the CR of a
// CR LF and a lone CR stay in it, so that the diff applies to the file as it is.
struct DiffLine {
    enum class Kind : std::uint8_t { Context, Removed, Added };
    // A stretch of text: the bytes a replacement removed (in a removed line) or put in (in an
    // added line).
    struct Mark {
        std::size_t begin = 0;
        std::size_t end = 0;
        bool operator==(const Mark&) const = default;
    };
    Kind kind = Kind::Context;
    std::string text;
    std::vector<Mark> marks;  // left to right, none empty
    // The file's last line, without an LF after it (in the version the line belongs to).
    bool noBreak = false;
    bool operator==(const DiffLine&) const = default;
};

// Lines of a file around one or more changed lines, in the unified diff's terms: starts count
// from 1 and, for a side without lines, name the line before.
struct DiffHunk {
    std::size_t oldStart = 0;
    std::size_t oldLines = 0;
    std::size_t newStart = 0;
    std::size_t newLines = 0;
    std::vector<DiffLine> lines;  // context, then each run of changed lines: removed, then added
    bool operator==(const DiffHunk&) const = default;
};

// What a run writes into one file, against what the file held: the changed lines with their
// context, and the change of the line breaks, which is not shown line by line: the lines keep
// the breaks they had on both sides, so that applied to the file the diff gives what the run
// writes with --line-ends keep, which is what it writes when no break changes.
struct FileDiff {
    std::vector<DiffHunk> hunks;
    LineBreaks oldBreaks;  // those that ended the file's lines
    LineBreaks newBreaks;  // those written in their place
    // The last line had no break and gets one (CR LF).
    bool breakAddedAtEnd = false;
    bool operator==(const FileDiff&) const = default;
};

}  // namespace br
