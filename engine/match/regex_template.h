// A replacement for a regular expression's matches: $1, ${1} and ${name} stand for a group,
// $0 for the whole match and $$ for a dollar sign; every other byte, a "$" that none of those
// follow included, is taken as typed. A group that took no part in the match gives nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/match/regex.h"

namespace br {

class RegexTemplate {
  public:
    // Throws Failure when the template names a group that regex lacks.
    RegexTemplate(std::string_view text, const Regex& regex);

    // True when the template names no group: then the text is the replacement as it is.
    bool IsPlain() const { return plain_; }
    const std::string& PlainText() const { return plainText_; }

    // Appends the replacement for the match that groups holds in line to out.
    void Expand(std::string_view line, const Regex::Groups& groups, std::string& out) const;

  private:
    struct Piece {
        std::string text;  // taken as it is, when group is kNoGroup
        std::uint32_t group = kNoGroup;
    };
    static constexpr std::uint32_t kNoGroup = UINT32_MAX;

    std::vector<Piece> pieces_;
    bool plain_ = true;
    std::string plainText_;
};

}  // namespace br
