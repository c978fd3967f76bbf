// Finding the upper-cased search text in a text without upper-casing the text first.
//
// Two bytes of the search text, the ones rarest in program sources by a table of byte
// frequencies, are looked for in either case 32 or 16 positions at a time (engine/scan.h); only
// where both fit is the whole occurrence compared. A search text without a byte that
// upper-cases on its own (UTF-8 letters only) falls back to a plain search in the upper-cased
// copy of the text.
#pragma once

#include <cstddef>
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
    Finder(std::string_view upperFind, Charset charset);

    // True when Next needs SearchText::upper.
    bool NeedsUpperCopy() const { return !anchored_; }

    // The first position from `from` on where the upper-cased text holds the search text, or
    // npos. A position that is no character boundary may be left out or given.
    std::size_t Next(SearchText in, std::size_t from) const;

    static constexpr std::size_t npos = std::string_view::npos;

  private:
    bool FitsAt(std::string_view text, std::size_t pos) const;

    std::string_view upperFind_;
    Charset charset_;
    bool anchored_ = false;
    scan::Pair pair_{};
};

}  // namespace br
