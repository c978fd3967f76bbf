/*
 * Turns a run's rules into one of three searches and passes the matches to a callback: a regex
 * search, a Finder for a single text, or a PairSearch for several. The constructor makes the
 * choice once, and Search and NeedsUpperCopy follow it by testing which pointer is set. When no
 * text can be found, none is set and a search gives 0.
 */
#include "engine/match/matcher.h"

#include "engine/text/charset.h"

namespace br {
namespace {

// A text holding a line break can never be found inside a line, nor can an empty one.
bool Findable(std::string_view find) {
    return !find.empty() && find.find_first_of("\r\n") == std::string_view::npos;
}

// Keeps a text for each pair, even one that cannot be found, so that a pair's number is also the
// index of its replacement.
std::vector<std::string> ReplaceTexts(const std::vector<TextPair>& pairs) {
    std::vector<std::string> texts;
    texts.reserve(pairs.size());
    for (const TextPair& pair : pairs) {
        texts.push_back(pair.replace);
    }
    return texts;
}

std::string Searched(const std::string& find, const MatchRules& rules) {
    return rules.caseSensitive ? find : UpperCase(find, rules.charset);
}

}  // namespace

// The job's own pair comes first and is pair 0; morePairs follow from 1 on, in their order.
MatchRules RulesOf(const ReplaceJob& job) {
    MatchRules rules;
    rules.pairs.push_back({job.findText, job.replaceText});
    rules.pairs.insert(rules.pairs.end(), job.morePairs.begin(), job.morePairs.end());
    rules.wholeWords = job.wholeWords;
    rules.caseSensitive = job.caseSensitive;
    rules.preserveCase = job.preserveCase;
    rules.regex = job.regex;
    rules.charset = job.charset;
    return rules;
}

Matcher::Matcher(const MatchRules& rules)
    : wholeWords_(rules.wholeWords),
      charset_(rules.charset),
      replacement_(ReplaceTexts(rules.pairs), rules.preserveCase, rules.charset) {
    if (rules.regex) {
        std::vector<const Regex*> regexes;
        std::vector<RegexTemplate> templates;
        for (const TextPair& pair : rules.pairs) {
            // Each Regex is held by its own pointer, so the raw pointers collected below stay
            // valid while regexes_ grows.
            regexes_.push_back(
                std::make_unique<Regex>(pair.find, rules.charset, rules.caseSensitive));
            regexes.push_back(regexes_.back().get());
            templates.emplace_back(pair.replace, *regexes_.back());
        }
        findsNothing_ = false;  // a pattern may match where no text is
        // Must come before UseRegex, which is handed the list by move.
        regexSearch_ = std::make_unique<RegexSearch>(regexes, rules.wholeWords);
        replacement_.UseRegex(std::move(regexes), std::move(templates));
        return;
    }
    std::vector<std::string> texts;
    std::vector<std::size_t> pairs;
    for (std::size_t i = 0; i < rules.pairs.size(); ++i) {
        if (Findable(rules.pairs[i].find)) {
            texts.push_back(Searched(rules.pairs[i].find, rules));
            pairs.push_back(i);
        }
    }
    findsNothing_ = texts.empty();
    // Asks for the number of pairs given, not of texts left: SearchLiteral reports each match as
    // pair 0. With two pairs of which only the second can be found, PairSearch is used, which is
    // told that its text is pair 1.
    if (rules.pairs.size() == 1 && !findsNothing_) {
        literal_ = std::make_unique<Finder>(texts.front(), rules.charset, rules.caseSensitive);
    } else if (!findsNothing_) {
        pairs_ = std::make_unique<PairSearch>(texts, pairs, rules.charset, rules.caseSensitive,
                                              rules.wholeWords);
    }
}

Matcher::~Matcher() = default;

bool Matcher::NeedsUpperCopy() const {
    if (regexSearch_ != nullptr) {
        return regexSearch_->NeedsUpperCopy();
    }
    return literal_ != nullptr ? literal_->NeedsUpperCopy()
                               : pairs_ != nullptr && pairs_->NeedsUpperCopy();
}

std::size_t Matcher::Search(SearchText in, OnMatchFn onMatch, void* context) const {
    if (regexSearch_ != nullptr) {
        return regexSearch_->ForEach(in, [&](std::size_t begin, std::size_t end, std::size_t pair) {
            return onMatch(context, Match{begin, end, pair});
        });
    }
    if (literal_ != nullptr) {
        return SearchLiteral(in, onMatch, context);
    }
    return pairs_ != nullptr ? pairs_->ForEach(in, onMatch, context) : 0;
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
            // Only one byte on, since a true occurrence may begin inside this one.
            from = pos + 1;
            continue;
        }
        // Set before the word check, so an occurrence refused there is still passed over whole.
        // Looking for "foo-foo" in "xfoo-foo-foo", the hit at 1 is refused for the x and the
        // search goes on at 8, so the one at 5 is not found.
        from = end;
        if (wholeWords_ &&
            (IdentifierBefore(in.text, pos, charset_) || IdentifierAfter(in.text, end, charset_))) {
            continue;
        }
        // Counted before the callback runs, so a match on which it stops is included.
        ++count;
        if (!onMatch(context, Match{pos, end, 0})) {
            break;
        }
    }
    return count;
}

}  // namespace br
