#include "engine/match/line_model.h"

#include "engine/match/occurrences.h"

namespace br {

RewrittenLine RewriteLine(std::string_view line, std::string_view upperFind,
                          std::string_view replaceText, bool wholeWords, Charset charset) {
    const SearchRules rules(upperFind, wholeWords, charset);
    const std::string upper = rules.finder.NeedsUpperCopy() ? UpperCase(line, charset) : "";
    RewrittenLine result;
    std::size_t copied = 0;
    const std::size_t count = ForEachReplacement({line, upper}, rules, [&](std::size_t pos) {
        result.text.append(line.substr(copied, pos - copied));
        result.text.append(replaceText);
        copied = pos + upperFind.size();
        return true;
    });
    result.text.append(line.substr(copied));
    result.count = static_cast<std::int32_t>(count);
    return result;
}

}  // namespace br
