// What replaces a match: the rewriter and the diff ask for each match, so that a replacement
// may depend on what was found.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "batchreplace/replace.h"

namespace br {

struct Match;

class Replacement {
  public:
    // texts[i] replaces the matches of pair i, as typed.
    explicit Replacement(std::vector<std::string> texts) : texts_(std::move(texts)) {}

    // The text that replaces m, a match in text. scratch holds it when it is made for the match;
    // the view is valid as long as scratch and this replacement are.
    std::string_view For(const Match& m, std::string_view text, std::string& scratch) const;

  private:
    std::vector<std::string> texts_;
};

}  // namespace br
