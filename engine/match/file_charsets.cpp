#include "engine/match/file_charsets.h"

#include "engine/text/ascii_step.h"
#include "engine/text/charset.h"

namespace br {
namespace {

// True when all of text is valid UTF-8, with a quick pass over ASCII eight bytes at a time.
bool ValidUtf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    std::size_t i = 0;
    while (i < size) {
        if (i + 8 <= size && EightBytesAscii(p + i)) {
            i += 8;
            continue;
        }
        const std::size_t len = Utf8SequenceLength(p + i, size - i);
        if (len == 0) {
            return false;
        }
        i += len;
    }
    return true;
}

}  // namespace

Charset SniffedCharset(std::string_view text, Charset eightBit) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF" || ValidUtf8(text)) {
        return Charset::Utf8;
    }
    return eightBit;
}

RunMatchers::ForSet RunMatchers::Make(const ReplaceJob& job, Charset set) {
    MatchRules rules = RulesOf(job);
    rules.charset = set;
    const bool convert = job.charset == Charset::Auto || job.charset == Charset::Utf16;
    ForSet made{set, nullptr, std::nullopt};
    if (convert) {
        for (TextPair& pair : rules.pairs) {
            // A text to find that the set cannot hold is in none of its files.
            pair.find = ConvertText(pair.find, job.textCharset, set).value_or(std::string());
            const std::optional<std::string> replace =
                ConvertText(pair.replace, job.textCharset, set);
            if (replace) {
                pair.replace = *replace;
            } else if (!made.replaceFailure) {
                made.replaceFailure = "Cannot encode text " + pair.replace;
            }
        }
    }
    made.matcher = std::make_unique<Matcher>(rules);
    return made;
}

RunMatchers::RunMatchers(const ReplaceJob& job)
    : perFile_(job.charset == Charset::Auto || job.charset == Charset::Utf16),
      main_(Make(job, job.charset.IsEightBit() ? job.charset : Charset::Utf8)) {
    if (job.charset == Charset::Auto) {
        eightBit_ = Make(job, LocaleEightBitCharset());
    }
}

Charset RunMatchers::SetOf(std::string_view text) const {
    return eightBit_ ? SniffedCharset(text, eightBit_->set) : main_.set;
}

const RunMatchers::ForSet& RunMatchers::Of(Charset set) const {
    // UTF-16 files are searched as UTF-8, the main one with a set per file.
    return eightBit_ && set == eightBit_->set ? *eightBit_ : main_;
}

const Matcher& RunMatchers::For(Charset set) const {
    return *Of(set).matcher;
}

const std::string* RunMatchers::ReplaceFailure(Charset set) const {
    const ForSet& of = Of(set);
    return of.replaceFailure ? &*of.replaceFailure : nullptr;
}

}  // namespace br
