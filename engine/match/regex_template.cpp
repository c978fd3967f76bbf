/*
 * Parses a replacement text once into pieces, each a literal run or a group number, so that Expand
 * only has to copy. The constructor collects literal bytes until a group reference comes; addGroup
 * checks the reference against the regex, stores the pending run and then the group, which keeps
 * the pieces in text order. plainText_ gathers the literal bytes alongside and is the whole
 * replacement only while plain_ is true.
 */
#include "engine/match/regex_template.h"

#include <cctype>

namespace br {
namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsNameChar(char c) {
    // std::isalnum is undefined for negative values other than EOF, which a plain char above 127
    // may be, hence the cast.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

}  // namespace

RegexTemplate::RegexTemplate(std::string_view text, const Regex& regex) {
    std::string literal;
    const auto addGroup = [&](std::string_view name) {
        std::uint32_t number = 0;
        bool numeric = !name.empty();
        for (const char c : name) {
            numeric = numeric && IsDigit(c);
        }
        if (numeric) {
            // Nine digits always fit in 32 bits, so neither std::stoul nor the cast can overflow.
            // Leading zeros count towards the nine.
            if (name.size() > 9) {
                throw Failure("The replacement names group " + std::string(name) +
                              ", which the pattern lacks");
            }
            number = static_cast<std::uint32_t>(std::stoul(std::string(name)));
            if (number > regex.GroupCount()) {
                throw Failure("The replacement names group " + std::string(name) +
                              ", which the pattern lacks");
            }
        } else {
            const int n = regex.GroupNumber(name);
            if (n < 0) {
                throw Failure("The replacement names group " + std::string(name) +
                              ", which the pattern lacks");
            }
            number = static_cast<std::uint32_t>(n);
        }
        if (!literal.empty()) {
            pieces_.push_back({literal, kNoGroup});
            literal.clear();
        }
        pieces_.push_back({{}, number});
        plain_ = false;
    };
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c != '$' || i + 1 == text.size()) {
            literal.push_back(c);
            plainText_.push_back(c);
            ++i;
            continue;
        }
        const char next = text[i + 1];
        if (next == '$') {
            literal.push_back('$');
            plainText_.push_back('$');
            i += 2;
        } else if (IsDigit(next)) {
            // Takes as many digits as follow: $10 is group 10, while group 1 followed by a zero is
            // written ${1}0.
            std::size_t j = i + 1;
            while (j < text.size() && IsDigit(text[j])) {
                ++j;
            }
            addGroup(text.substr(i + 1, j - i - 1));
            i = j;
        } else if (next == '{') {
            const std::size_t close = text.find('}', i + 2);
            std::size_t j = i + 2;
            while (j < text.size() && IsNameChar(text[j])) {
                ++j;
            }
            // The brace must close right behind a name that is not empty. In "${a-b}" the name
            // stops at 3 but the brace is at 5, so only the "$" is taken here and the rest follows
            // as ordinary text.
            if (close == std::string_view::npos || close != j || j == i + 2) {
                literal.push_back(c);  // no group reference: taken as typed
                plainText_.push_back(c);
                ++i;
                continue;
            }
            addGroup(text.substr(i + 2, j - i - 2));
            i = close + 1;
        } else {
            literal.push_back(c);
            plainText_.push_back(c);
            ++i;
        }
    }
    if (!literal.empty()) {
        pieces_.push_back({literal, kNoGroup});
    }
}

void RegexTemplate::Expand(std::string_view line, const Regex::Groups& groups,
                           std::string& out) const {
    for (const Piece& piece : pieces_) {
        if (piece.group == kNoGroup) {
            out += piece.text;
            continue;
        }
        std::size_t begin = 0;
        std::size_t end = 0;
        // Group offsets count from the start of the searched line, so line must be the one that
        // filled groups.
        if (groups.Group(piece.group, begin, end)) {
            out.append(line.substr(begin, end - begin));
        }
    }
}

}  // namespace br
