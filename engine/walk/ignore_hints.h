// Which names an ignore file's patterns could possibly match, so that a walk asks libgit2 only
// about those.
//
// libgit2 answers one path at a time and re-checks every ignore file up the path on each call,
// which costs more than reading the folder. A pattern can match an entry only when the literal
// runs of its last component appear in the entry's name in order (at its start and end where
// the pattern has no wildcard there); this is only ever a necessary condition, never the
// decision. Whatever the hints cannot judge safely (escapes, blanks inside a pattern, unclosed
// or named character classes) makes every name a candidate.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace br {

class IgnoreHints {
  public:
    // Adds the patterns of an ignore file (.gitignore syntax).
    void Add(std::string_view fileText);
    // Makes every name a candidate: for rules the hints cannot see.
    void MatchEverything() { everything_ = true; }

    // False only when no pattern added can match an entry of this name: a file's or, with
    // isFolder, a folder's.
    bool MayMatch(std::string_view name, bool isFolder) const;

  private:
    struct Pattern {
        std::vector<std::string> runs;  // the literal runs of the last component, in order
        bool fixedStart = false;        // the component starts with runs[0]
        bool fixedEnd = false;          // the component ends with runs.back()
        // "name/" without any other "/": libgit2 also matches it against a file's whole path
        // below the ignore file's folder, where "*" crosses "/": only the end is fixed then.
        bool folderOnlyAnyDepth = false;
    };

    void AddLine(std::string_view line);
    static bool Matches(const Pattern& pattern, std::string_view name, bool isFolder);

    bool everything_ = false;
    std::vector<Pattern> patterns_;
};

}  // namespace br
