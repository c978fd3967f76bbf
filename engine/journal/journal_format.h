// The text of a run's journal: a header that says what the run did, then one line for each file
// it kept, and lines that follow up on them. Lines are appended as the run goes, so a run that is
// killed leaves every line it finished; a last line cut short is ignored when read.
//
//   batchreplace journal 1
//   time 1766437800
//   find TEXT
//   replace TEXT
//   options whole-words|- backup|- utf-8|windows-1252 crlf|keep
//   pair FIND REPLACE                  (each pair after the first, in order; none: one pair)
//   modes match-case|preserve-case...  (only with a mode that is not the default)
//   file N NAME TARGET SIZE HASH PREVIOUS-SIZE PREVIOUS-HASH PREVIOUS BACKUP OLD-BACKUP
//   placed N MTIME
//   undone TIME
//
// Each line after the header, and the header as a whole, is followed by "sum HEX", the XXH32
// of its bytes in 8 hex digits, written with it; a journal without them (older) is read as it
// is, and one line that is not what its sum says stops the reading there.
//
// A reader that knows no "pair" or "modes" line skips them as any line it cannot read, so
// journals of runs with several pairs or modes still undo there.
//
// Fields are separated by tabs; backslash, tab, CR and LF inside a text are written as \\, \t,
// \r and \n. A kept version (PREVIOUS, OLD-BACKUP) is "none", or "link" or "copy" with the
// mode, owner, group and modification time (ns) the file had, joined by ":".
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "batchreplace/replace.h"
#include "engine/base/content_hash.h"

namespace br {

// A version of a file kept in the journal, and the metadata the file had.
struct KeptVersion {
    enum class How { None, Link, Copy };
    How how = How::None;
    std::uint32_t mode = 0;
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
    std::int64_t mtimeNs = 0;
    bool operator==(const KeptVersion&) const = default;
};

// One file of the run.
struct JournalEntry {
    std::size_t number = 0;  // from 1, in the order the files were kept
    std::string name;        // as listed, for the log
    std::string target;      // the file rewritten, as an absolute name, links followed
    HashedFile written;      // the new version
    HashedFile replaced;     // the version it replaced, as the run read it
    KeptVersion previous;    // where and how that version is kept
    std::string backup;      // the backup the run made, absolute; empty: none
    KeptVersion oldBackup;   // the backup that one replaced
    // The new version is known to be in place. An entry without it was kept ahead and not put
    // in place (a run that failed or was killed first, or a file done again), or put in place
    // right before the run was killed.
    bool placed = false;
    std::int64_t placedMtimeNs = 0;
    bool operator==(const JournalEntry&) const = default;
};

struct JournalHeader {
    std::int64_t time = 0;  // seconds since 1970
    std::string findText;
    std::string replaceText;
    std::vector<TextPair> morePairs;  // after the first, in order
    bool wholeWords = false;
    bool caseSensitive = false;
    bool preserveCase = false;
    bool regex = false;  // older journals have none: they were literal runs
    bool makeBackup = false;
    Charset charset = Charset::Utf8;
    LineEnds lineEnds = LineEnds::CrLf;
    bool operator==(const JournalHeader&) const = default;
};

struct JournalText {
    JournalHeader header;
    std::vector<JournalEntry> entries;  // by number
    bool undone = false;
    // The first line whose sum shows it damaged (from 1), not the cut-off last one; the lines
    // from there on are not read. 0: none.
    std::size_t damagedLine = 0;
};

std::string FormatHeader(const JournalHeader& header);
std::string FormatEntry(const JournalEntry& entry);
std::string FormatPlaced(std::size_t number, std::int64_t mtimeNs);
std::string FormatUndone(std::int64_t time);

// text (whole lines, or the header) followed by its sum line, as the journal is written.
std::string WithSum(std::string text);

// The journal in text; nullopt when its header is not whole. Lines that cannot be read are
// skipped; from a damaged line on (damagedLine) none is read.
std::optional<JournalText> ParseJournal(std::string_view text);

}  // namespace br
