// What "Preview changes" shows and what the user chose in it: the files with replacements, the
// changed lines of each with some lines of context, and a check for every file and changed line.
// Plain values made from what a dry run's chooser is shown, and the choice a later run makes
// from them; no widgets.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "batchreplace/replace.h"

namespace br {

// An occurrence within its line's text, and what the run writes in its place.
struct PreviewOccurrence {
    std::size_t begin = 0;  // bytes [begin, end) of PreviewLine::text
    std::size_t end = 0;
    std::string replacement;
    bool operator==(const PreviewOccurrence&) const = default;
};

// A line of the file as the preview shows it: a changed line (with occurrences) or one of its
// context.
struct PreviewLine {
    std::size_t number = 0;                      // from 1, lines cut at LF
    std::string text;                            // its bytes without the LF; a CR before it stays
    std::vector<PreviewOccurrence> occurrences;  // none: a line of context
    bool checked = true;                         // a changed line's replacements are made
    bool Changed() const { return !occurrences.empty(); }
    bool operator==(const PreviewLine&) const = default;
};

struct PreviewFile {
    std::size_t index = 0;            // in the previewed job's files
    std::string name;                 // as listed
    Charset charset = Charset::Utf8;  // the one its text is in, to show it
    std::string digest;               // of the text the preview saw, TextDigest
    std::size_t occurrences = 0;      // in all its lines
    std::vector<PreviewLine> lines;   // in order; a gap in the numbers separates two changes
    bool checked = true;              // Replace takes the file
    // The run also changes the file's line breaks, which its lines do not show: they become
    // CR LF, and a last line without one gets one.
    bool breaksChange = false;
    bool breakAddedAtEnd = false;
    bool operator==(const PreviewFile&) const = default;
};

// Lines of context shown before and after each changed line.
inline constexpr std::size_t kPreviewContext = 2;

// A digest of text that tells whether a file still holds what the preview saw (against a file
// that changed, not one forged to look the same).
std::string TextDigest(std::string_view text);

// The file as a chooser is shown it, each line with an occurrence checked, with up to context
// lines around each; its text is taken to be in charset.
PreviewFile PreviewOf(const FileToChoose& file, Charset charset,
                      std::size_t context = kPreviewContext);

// The occurrences that are replaced: those of the checked lines.
std::size_t ChosenCount(const PreviewFile& file);

// The line with every one of its occurrences replaced.
std::string RewrittenLine(const PreviewLine& line);

// What a run makes of the file as it finds it now: the checked lines' occurrences when it
// holds the text the preview saw, else leaveOut (it changed since the preview).
Choice ChoiceFor(const PreviewFile& preview, const FileToChoose& now);

// The files Replace runs over: those checked with at least one checked line, in order.
std::vector<PreviewFile> FilesToReplace(const std::vector<PreviewFile>& files);

}  // namespace br
