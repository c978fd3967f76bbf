// A text rewritten with a Matcher as a run rewrites it, for the tests of the matching modes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "batchreplace/charsets.h"
#include "engine/match/matcher.h"

namespace br::test {

struct Rewritten {
    std::string text;
    std::size_t count = 0;
};

inline Rewritten Rewrite(std::string_view text, const MatchRules& rules) {
    const Matcher matcher(rules);
    Rewritten out;
    if (matcher.FindsNothing()) {
        out.text = text;
        return out;
    }
    const std::string upper = matcher.NeedsUpperCopy() ? UpperCase(text, rules.charset) : "";
    std::string scratch;
    std::size_t copied = 0;
    out.count = matcher.ForEach({text, upper}, [&](const Match& m) {
        out.text.append(text.substr(copied, m.begin - copied));
        out.text.append(matcher.Replace().For(m, text, scratch));
        copied = m.end;
        return true;
    });
    out.text.append(text.substr(copied));
    return out;
}

}  // namespace br::test
