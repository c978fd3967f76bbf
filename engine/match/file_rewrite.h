// Rewriting a whole file's text in one pass over the file, without splitting it into lines:
// occurrences cannot span a line break, and line breaks are no identifier characters, so the
// text gives the same result as its lines one by one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "engine/commit/safe_write.h"
#include "engine/match/matcher.h"
#include "engine/text/text_file.h"

namespace br {

// Takes what a rewrite writes in memory: for a dry run that reads a file as an earlier file of
// the run left it, and for tests.
class StringSink : public ByteSink {
  public:
    void Write(std::string_view bytes) override { text.append(bytes); }
    std::string text;
};

// An occurrence that the rewrite replaces, as a front end shows it to be chosen or left.
struct Occurrence {
    Match match;              // bytes [begin, end) of the file's text, and the pair found
    std::size_t line = 0;     // the line it is in, from 1, lines cut at LF as the diff cuts them
    std::string replacement;  // what the rewrite writes in its place
};

// One checked file, ready to be searched.
class FileText {
  public:
    FileText(const TextBytes& bytes, const Matcher& matcher);

    // True when at least one occurrence is replaced. Stops at the first.
    bool HasReplacement() const;
    // Number of occurrences replaced.
    std::size_t CountReplacements() const;
    // Writes the rewritten file: lines with their matches replaced as the matcher says, each
    // line ended as lineEnds says, then the bytes from the end-of-file mark on. Returns the
    // number of replacements.
    std::size_t WriteRewritten(LineEnds lineEnds, ByteSink& out) const;
    // What the rewrite changes, as a diff with this many context lines around each change.
    FileDiff Diff(std::size_t context, LineEnds lineEnds) const;

    // The occurrences the rewrite replaces, in order: what WriteRewritten replaces, one by one.
    std::vector<Occurrence> Occurrences() const;
    // The rewrite of only the chosen occurrences: chosen[i] for Occurrences()[i] (past its end:
    // not chosen); the others stay byte for byte, and are not searched again. All chosen, it
    // writes what WriteRewritten writes; none chosen, the file as it is, as a run leaves a file
    // without replacements. Returns the number of replacements.
    std::size_t WriteRewritten(LineEnds lineEnds, ByteSink& out,
                               const std::vector<bool>& chosen) const;
    // The diff of that rewrite: all chosen, Diff's; none chosen, no change at all.
    FileDiff Diff(std::size_t context, LineEnds lineEnds, const std::vector<bool>& chosen) const;

  private:
    SearchText In() const { return {bytes_.text, upper_}; }
    // The rewrite of the occurrences i for which take(i); the others are copied.
    template <typename Take>
    std::size_t Rewrite(LineEnds lineEnds, ByteSink& out, Take take) const;
    // Whether any occurrence that exists is chosen.
    bool AnyChosen(const std::vector<bool>& chosen) const;

    TextBytes bytes_;
    const Matcher& matcher_;  // outlives the file: one per run
    std::string upper_;
};

}  // namespace br
