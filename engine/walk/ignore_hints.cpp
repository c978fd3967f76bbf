#include "engine/walk/ignore_hints.h"

namespace br {
namespace {

// The blanks that end or split a pattern in libgit2's reading of an ignore file.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == '\v';
}

// Where the character class opened at text[open] ends, as wildmatch reads it: a "]" right after
// "[", "[!" or "[^" is a member. npos when it is not closed.
std::size_t ClassEnd(std::string_view text, std::size_t open) {
    std::size_t i = open + 1;
    if (i < text.size() && (text[i] == '!' || text[i] == '^')) {
        ++i;
    }
    if (i < text.size() && text[i] == ']') {
        ++i;
    }
    return text.find(']', i);
}

// True when every character class in the pattern is closed and holds no "/" and no "[" (named
// classes such as "[[:digit:]]"): each then stands for one character of one name.
bool ClassesAreSimple(std::string_view pattern) {
    for (std::size_t i = pattern.find('['); i != std::string_view::npos;
         i = pattern.find('[', i + 1)) {
        const std::size_t close = ClassEnd(pattern, i);
        if (close == std::string_view::npos ||
            pattern.substr(i + 1, close - i - 1).find_first_of("/[") != std::string_view::npos) {
            return false;
        }
        i = close;
    }
    return true;
}

}  // namespace

void IgnoreHints::Add(std::string_view fileText) {
    if (fileText.starts_with("\xEF\xBB\xBF")) {
        fileText.remove_prefix(3);
    }
    while (!fileText.empty() && !everything_) {
        const std::size_t end = std::min(fileText.find('\n'), fileText.size());
        AddLine(fileText.substr(0, end));
        fileText.remove_prefix(std::min(end + 1, fileText.size()));
    }
}

void IgnoreHints::AddLine(std::string_view line) {
    if (line.ends_with('\r')) {
        line.remove_suffix(1);
    }
    // A negative pattern only takes names back in, and comments and blank lines match nothing.
    if (line.empty() || line[0] == '#' || line[0] == '!') {
        return;
    }
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) {
        line.remove_suffix(1);
    }
    if (line.empty()) {
        return;
    }
    // "." alone ends up matching everything; escapes and inner blanks are left to libgit2.
    if (line == "." || line.find('\\') != std::string_view::npos) {
        everything_ = true;
        return;
    }
    for (const char c : line) {
        if (IsBlank(c)) {
            everything_ = true;
            return;
        }
    }
    Pattern pattern;
    if (line.ends_with('/')) {
        line.remove_suffix(1);
        pattern.folderOnlyAnyDepth = line.find('/') == std::string_view::npos;
    }
    if (!ClassesAreSimple(line)) {
        everything_ = true;
        return;
    }
    const std::size_t slash = line.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? line : line.substr(slash + 1);

    std::string run;
    bool wildcardLast = false;
    for (std::size_t i = 0; i < last.size(); ++i) {
        const char c = last[i];
        if (c != '*' && c != '?' && c != '[') {
            if (run.empty() && pattern.runs.empty() && i == 0) {
                pattern.fixedStart = true;
            }
            run += c;
            wildcardLast = false;
            continue;
        }
        if (c == '[') {
            i = ClassEnd(last, i);
        }
        if (!run.empty()) {
            pattern.runs.push_back(std::move(run));
            run.clear();
        }
        wildcardLast = true;
    }
    if (!run.empty()) {
        pattern.runs.push_back(std::move(run));
    }
    pattern.fixedEnd = !last.empty() && !wildcardLast;
    if (pattern.runs.empty()) {
        everything_ = true;  // "*", "**", "[ab]": any name may match
        return;
    }
    patterns_.push_back(std::move(pattern));
}

bool IgnoreHints::Matches(const Pattern& pattern, std::string_view name, bool isFolder) {
    const std::vector<std::string>& runs = pattern.runs;
    if (pattern.folderOnlyAnyDepth && !isFolder) {
        return !pattern.fixedEnd || name.ends_with(runs.back());
    }
    if (runs.size() == 1 && pattern.fixedStart && pattern.fixedEnd) {
        return name == runs[0];  // no wildcard at all
    }
    std::size_t from = 0;
    for (std::size_t k = 0; k < runs.size(); ++k) {
        const std::string& run = runs[k];
        if (k == 0 && pattern.fixedStart) {
            if (!name.starts_with(run)) {
                return false;
            }
            from = run.size();
        } else if (k + 1 == runs.size() && pattern.fixedEnd) {
            return name.size() >= from + run.size() && name.ends_with(run);
        } else {
            const std::size_t at = name.find(run, from);
            if (at == std::string_view::npos) {
                return false;
            }
            from = at + run.size();
        }
    }
    return true;
}

bool IgnoreHints::MayMatch(std::string_view name, bool isFolder) const {
    if (everything_) {
        return true;
    }
    for (const Pattern& pattern : patterns_) {
        if (Matches(pattern, name, isFolder)) {
            return true;
        }
    }
    return false;
}

}  // namespace br
