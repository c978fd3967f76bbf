/*
 * Builds a matcher of one pair for a single line, then joins the untouched stretches and the
 * replacements into the new line.
 */
#include "engine/match/line_model.h"

#include "engine/match/matcher.h"

namespace br {

RewrittenLine RewriteLine(std::string_view line, std::string_view upperFind,
                          std::string_view replaceText, bool wholeWords, Charset charset) {
    // Upper-casing is idempotent, so the upper-cased text finds what the text as typed finds.
    MatchRules rules;
    rules.pairs.push_back({std::string(upperFind), std::string(replaceText)});
    rules.wholeWords = wholeWords;
    rules.charset = charset;
    const Matcher matcher(rules);
    RewrittenLine result;
    // An empty text to find, or one with a line break, leaves the line as it is with a count of 0.
    if (matcher.FindsNothing()) {
        result.text = line;
        return result;
    }
    // Kept in a variable because the search gets only a view of it, which must stay valid until
    // ForEach returns.
    const std::string upper = matcher.NeedsUpperCopy() ? UpperCase(line, charset) : "";
    std::string scratch;
    std::size_t copied = 0;
    const std::size_t count = matcher.ForEach({line, upper}, [&](const Match& m) {
        result.text.append(line.substr(copied, m.begin - copied));
        result.text.append(matcher.Replace().For(m, line, scratch));
        copied = m.end;
        return true;
    });
    result.text.append(line.substr(copied));
    result.count = static_cast<std::int32_t>(count);
    return result;
}

}  // namespace br
