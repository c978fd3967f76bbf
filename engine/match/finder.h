// Finding one text in a text: the upper-cased search text without upper-casing the text first,
// or, matching case, the text exactly as typed.
//
// Two bytes of the search text, the ones rarest in program sources by a table of byte
// frequencies, are looked for in either case 32 or 16 positions at a time (engine/scan.h); only
// where both fit is the whole occurrence compared. A search text without a byte that
// upper-cases on its own (UTF-8 letters only) falls back to a plain search in the upper-cased
// copy of the text. Matching case, the two bytes are looked for as they are.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "batchreplace/replace.h"
#include "engine/text/scan.h"

namespace br {

// What a search looks at: the text in its own case and, where the finder needs it, its
// upper-cased copy of equal length.
struct SearchText {
    std::string_view text;
    std::string_view upper;
};

class Finder {
  public:
    // find is upper-cased with UpperCase already, unless exact: then it is found as it is.
    Finder(std::string find, Charset charset, bool exact = false);

    // True when Next needs SearchText::upper.
    bool NeedsUpperCopy() const { return !anchored_; }

    // The number of bytes an occurrence has.
    std::size_t Size() const { return upperFind_.size(); }

    // The first position from `from` on where the upper-cased text (the text itself when
    // exact) holds the search text, or npos. A position that is no character boundary may be left
    // out or given.
    std::size_t Next(SearchText in, std::size_t from) const;

    static constexpr std::size_t npos = std::string_view::npos;

  private:
    bool FitsAt(std::string_view text, std::size_t pos) const;

    std::string upperFind_;
    Charset charset_;
    bool exact_;
    bool anchored_ = false;
    scan::Pair pair_{};
};

}  // namespace br
