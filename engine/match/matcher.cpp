#include "engine/match/matcher.h"

#include "engine/text/charset.h"

namespace br {
namespace {

// A text holding a line break can never be found inside a line, nor can an empty one.
bool Findable(std::string_view find) {
    return !find.empty() && find.find_first_of("\r\n") == std::string_view::npos;
}

std::vector<std::string> ReplaceTexts(const std::vector<TextPair>& pairs) {
    std::vector<std::string> texts;
    texts.reserve(pairs.size());
    for (const TextPair& pair : pairs) {
        texts.push_back(pair.replace);
    }
    return texts;
}

}  // namespace

MatchRules RulesOf(const ReplaceJob& job) {
    MatchRules rules;
    rules.pairs.push_back({job.findText, job.replaceText});
    rules.wholeWords = job.wholeWords;
    rules.charset = job.charset;
    return rules;
}

Matcher::Matcher(const MatchRules& rules)
    : wholeWords_(rules.wholeWords),
      charset_(rules.charset),
      replacement_(ReplaceTexts(rules.pairs)) {
    if (rules.pairs.size() == 1) {
        const std::string& find = rules.pairs.front().find;
        findsNothing_ = !Findable(find);
        if (!findsNothing_) {
            literal_ = std::make_unique<Finder>(
                rules.caseSensitive ? find : UpperCase(find, rules.charset), rules.charset,
                rules.caseSensitive);
        }
    }
}

Matcher::~Matcher() = default;

bool Matcher::NeedsUpperCopy() const {
    return literal_ != nullptr && literal_->NeedsUpperCopy();
}

std::size_t Matcher::Search(SearchText in, OnMatchFn onMatch, void* context) const {
    if (literal_ != nullptr) {
        return SearchLiteral(in, onMatch, context);
    }
    return 0;
}

std::size_t Matcher::SearchLiteral(SearchText in, OnMatchFn onMatch, void* context) const {
    const Finder& finder = *literal_;
    const std::size_t len = finder.Size();
    const std::size_t size = in.text.size();
    if (len > size) {
        return 0;
    }
    std::size_t count = 0;
    std::size_t from = 0;
    while (from + len <= size) {
        const std::size_t pos = finder.Next(in, from);
        if (pos == Finder::npos) {
            break;
        }
        const std::size_t end = pos + len;
        // A match that starts or ends inside a character is no occurrence at all.
        if (!IsCharBoundary(in.text, pos, charset_) || !IsCharBoundary(in.text, end, charset_)) {
            from = pos + 1;
            continue;
        }
        from = end;
        if (wholeWords_ &&
            (IdentifierBefore(in.text, pos, charset_) || IdentifierAfter(in.text, end, charset_))) {
            continue;
        }
        ++count;
        if (!onMatch(context, Match{pos, end, 0})) {
            break;
        }
    }
    return count;
}

}  // namespace br
