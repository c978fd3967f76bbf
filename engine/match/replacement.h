// What replaces a match: the rewriter and the diff ask for each match, so that a replacement
// may depend on what was found.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "engine/match/regex_template.h"

#include "batchreplace/replace.h"

namespace br {

struct Match;

class Replacement {
  public:
    // texts[i] replaces the matches of pair i, as typed. With preserveCase each takes the case
    // form of the occurrence it replaces: all its letters lower case gives the text in lower
    // case; all upper case (two letters or more) in upper case; a first letter in upper case
    // and the rest lower (or one upper-case letter alone) the text with its first letter
    // upper-cased; any other mix, and no letter at all, the text as typed. Letters are the
    // characters that the character set's upper-casing (or its inverse) changes.
    Replacement(std::vector<std::string> texts, bool preserveCase, Charset charset)
        : texts_(std::move(texts)), preserveCase_(preserveCase), charset_(charset) {}

    // Each text replaces the matches of regexes[i] as a template (engine/match/regex_template.h),
    // made for each match before its case form is taken. The regexes outlive this replacement.
    void UseRegex(std::vector<const Regex*> regexes, std::vector<RegexTemplate> templates) {
        regexes_ = std::move(regexes);
        templates_ = std::move(templates);
    }

    // The text that replaces m, a match in text. scratch holds it when it is made for the match;
    // the view is valid as long as scratch and this replacement are.
    std::string_view For(const Match& m, std::string_view text, std::string& scratch) const;

  private:
    std::vector<std::string> texts_;
    std::vector<const Regex*> regexes_;
    std::vector<RegexTemplate> templates_;
    bool preserveCase_;
    Charset charset_;
};

}  // namespace br
