/*
 * Makes the text that replaces one match. For starts from the pair's typed text or, once UseRegex
 * has supplied templates, from the template expanded for this match; with preserveCase_ it then
 * asks FormOf for the case form of the matched text and applies it. Letters are recognised by
 * comparing a text with its upper-cased and lower-cased copies at the same offsets, so this relies
 * on case conversion keeping every character's place and length.
 */
#include "engine/match/replacement.h"

#include "engine/match/matcher.h"
#include "engine/match/regex_search.h"
#include "engine/text/charset.h"

namespace br {
namespace {

enum class CaseForm { AsTyped, Lower, Upper, Capitalized };

// Calls onChar(begin, length) for each character of text: a valid UTF-8 sequence, or one byte.
template <typename OnChar>
void ForEachChar(std::string_view text, Charset charset, OnChar onChar) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t i = 0; i < text.size();) {
        std::size_t len = 1;
        if (charset == Charset::Utf8) {
            len = Utf8SequenceLength(p + i, text.size() - i);
            len = len == 0 ? 1 : len;
        }
        if (!onChar(i, len)) {
            return;
        }
        i += len;
    }
}

CaseForm FormOf(std::string_view occurrence, Charset charset) {
    const std::string upper = UpperCase(occurrence, charset);
    const std::string lower = LowerCase(occurrence, charset);
    std::size_t letters = 0;
    std::size_t uppers = 0;
    bool firstUpper = false;
    ForEachChar(occurrence, charset, [&](std::size_t at, std::size_t len) {
        const std::string_view c = occurrence.substr(at, len);
        // A character that upper-casing changes is lower case; one that only lower-casing changes
        // is upper case. A digit is changed by neither and does not count as a letter.
        const bool isLower = upper.compare(at, len, c) != 0;
        const bool isUpper = !isLower && lower.compare(at, len, c) != 0;
        if (isLower || isUpper) {
            firstUpper = letters == 0 ? isUpper : firstUpper;
            ++letters;
            uppers += isUpper;
        }
        return true;
    });
    if (letters == 0) {
        return CaseForm::AsTyped;
    }
    if (uppers == 0) {
        return CaseForm::Lower;
    }
    // A lone capital such as "A" has uppers equal to letters as well, but says too little to mean
    // all capitals; it falls through to Capitalized.
    if (uppers == letters && letters >= 2) {
        return CaseForm::Upper;
    }
    // "7Word" passes, as the digit is no letter. "iPhone" fails on its first letter and "McDonald"
    // on its two capitals, so both leave the text as typed.
    if (firstUpper && uppers == 1) {
        return CaseForm::Capitalized;
    }
    return CaseForm::AsTyped;
}

// text with its first letter upper-cased.
std::string Capitalized(std::string_view text, Charset charset) {
    const std::string upper = UpperCase(text, charset);
    const std::string lower = LowerCase(text, charset);
    std::string out(text);
    ForEachChar(text, charset, [&](std::size_t at, std::size_t len) {
        const std::string_view c = text.substr(at, len);
        // Stops at the first letter, even one that is upper case already, and leaves the rest
        // alone: "(foo Bar)" becomes "(Foo Bar)".
        if (upper.compare(at, len, c) != 0 || lower.compare(at, len, c) != 0) {
            out.replace(at, len, upper, at, len);
            return false;
        }
        return true;
    });
    return out;
}

}  // namespace

std::string_view Replacement::For(const Match& m, std::string_view text,
                                  std::string& scratch) const {
    std::string_view typed = texts_[m.pair];
    // regexes_ and templates_ are indexed by pair like texts_, so all three must list the pairs in
    // the same order.
    if (!templates_.empty()) {
        // Made in scratch; the case forms below read it whole before they overwrite it.
        typed = RegexReplacementFor(*regexes_[m.pair], templates_[m.pair], text, m.begin, m.end,
                                    scratch);
    }
    if (!preserveCase_) {
        return typed;
    }
    switch (FormOf(text.substr(m.begin, m.end - m.begin), charset_)) {
        case CaseForm::Lower:
            scratch = LowerCase(typed, charset_);
            return scratch;
        case CaseForm::Upper:
            scratch = UpperCase(typed, charset_);
            return scratch;
        case CaseForm::Capitalized:
            scratch = Capitalized(typed, charset_);
            return scratch;
        case CaseForm::AsTyped:
            break;
    }
    return typed;
}

}  // namespace br
