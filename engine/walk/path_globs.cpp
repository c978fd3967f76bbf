#include "engine/walk/path_globs.h"

#include <fnmatch.h>

#include <cstddef>

#include "batchreplace/failure.h"

namespace br {
namespace {

// More alternatives than a user writes: beyond this a glob is refused rather than tried.
constexpr std::size_t kMostAlternatives = 4096;

// The end of the "[...]" class that starts at open, or npos when it is not closed; a "]" right
// after "[", "[!" or "[^" belongs to the class.
std::size_t ClassEnd(std::string_view glob, std::size_t open) {
    std::size_t at = open + 1;
    if (at < glob.size() && (glob[at] == '!' || glob[at] == '^')) {
        ++at;
    }
    if (at < glob.size() && glob[at] == ']') {
        ++at;
    }
    for (; at < glob.size(); ++at) {
        if (glob[at] == ']') {
            return at;
        }
    }
    return std::string_view::npos;
}

// The "}" that closes the "{" at open, with the top-level commas between; npos when unclosed.
std::size_t GroupEnd(std::string_view glob, std::size_t open, std::vector<std::size_t>& commas) {
    int depth = 0;
    for (std::size_t at = open; at < glob.size(); ++at) {
        const char c = glob[at];
        if (c == '\\') {
            ++at;
        } else if (c == '[') {
            const std::size_t end = ClassEnd(glob, at);
            if (end != std::string_view::npos) {
                at = end;
            }
        } else if (c == '{') {
            ++depth;
        } else if (c == '}' && --depth == 0) {
            return at;
        } else if (c == ',' && depth == 1) {
            commas.push_back(at);
        }
    }
    return std::string_view::npos;
}

// The glob with each "{a,b}" group replaced by its alternatives, in order; an unclosed "{" is
// a character like any other.
void Expand(const std::string& glob, std::vector<std::string>& out) {
    for (std::size_t at = 0; at < glob.size(); ++at) {
        const char c = glob[at];
        if (c == '\\') {
            ++at;
            continue;
        }
        if (c == '[') {
            const std::size_t end = ClassEnd(glob, at);
            at = end == std::string_view::npos ? at : end;
            continue;
        }
        if (c != '{') {
            continue;
        }
        std::vector<std::size_t> commas;
        const std::size_t close = GroupEnd(glob, at, commas);
        if (close == std::string_view::npos) {
            continue;
        }
        const std::string head = glob.substr(0, at);
        const std::string tail = glob.substr(close + 1);
        std::size_t from = at + 1;
        commas.push_back(close);
        for (const std::size_t to : commas) {
            Expand(head + glob.substr(from, to - from) + tail, out);
            if (out.size() > kMostAlternatives) {
                throw Failure("Too many alternatives in the glob " + glob);
            }
            from = to + 1;
        }
        return;
    }
    out.push_back(glob);
}

using Names = std::vector<std::string>;

// The names of a path between its "/"s, empty ones left out.
Names NamesOf(std::string_view path) {
    Names names;
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        const std::string_view name = path.substr(0, slash);
        if (!name.empty()) {
            names.emplace_back(name);
        }
        path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
    }
    return names;
}

// Whether the glob's names from g on match the path's names from p on.
bool MatchFrom(const Names& glob, std::size_t g, const Names& path, std::size_t p) {
    if (g == glob.size()) {
        return p == path.size();
    }
    if (glob[g] == "**") {
        // At the end it stands for what lies below, so for one name at least.
        for (std::size_t next = g + 1 == glob.size() ? p + 1 : p; next <= path.size(); ++next) {
            if (MatchFrom(glob, g + 1, path, next)) {
                return true;
            }
        }
        return false;
    }
    return p < path.size() && ::fnmatch(glob[g].c_str(), path[p].c_str(), 0) == 0 &&
           MatchFrom(glob, g + 1, path, p + 1);
}

}  // namespace

PathGlobs::PathGlobs(const std::vector<std::string>& globs) {
    for (const std::string& text : globs) {
        Glob glob;
        std::string body = text;
        if (body.starts_with('!')) {
            glob.leaveOut = true;
            body.erase(0, 1);
        }
        if (body.ends_with('/')) {
            glob.foldersOnly = true;
            body.pop_back();
        }
        const bool anchored = body.find('/') != std::string::npos;
        std::vector<std::string> expanded;
        Expand(body, expanded);
        for (const std::string& alternative : expanded) {
            Names names = NamesOf(alternative);
            if (names.empty()) {
                continue;
            }
            if (!anchored) {
                names.insert(names.begin(), "**");
            }
            glob.alternatives.push_back(std::move(names));
        }
        anyTaking_ = anyTaking_ || !glob.leaveOut;
        globs_.push_back(std::move(glob));
    }
}

PathGlobs::Verdict PathGlobs::Judge(std::string_view path, bool isFolder) const {
    if (globs_.empty()) {
        return Verdict::kNone;
    }
    const Names names = NamesOf(path);
    for (auto glob = globs_.rbegin(); glob != globs_.rend(); ++glob) {
        if (glob->foldersOnly && !isFolder) {
            continue;
        }
        for (const Names& alternative : glob->alternatives) {
            if (MatchFrom(alternative, 0, names, 0)) {
                return glob->leaveOut ? Verdict::kLeaveOut : Verdict::kTake;
            }
        }
    }
    return Verdict::kNone;
}

bool PathGlobs::Takes(std::string_view path) const {
    const Verdict verdict = Judge(path, false);
    return verdict == Verdict::kTake || (verdict == Verdict::kNone && !anyTaking_);
}

bool PathGlobs::LeavesOutFolder(std::string_view path) const {
    return Judge(path, true) == Verdict::kLeaveOut;
}

}  // namespace br
