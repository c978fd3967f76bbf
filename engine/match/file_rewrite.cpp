/*
 * Searches one file's text with the run's matcher and counts, lists, diffs or writes what is
 * replaced. The constructor makes the upper-cased copy if the matcher needs it, and each search
 * then goes over the same text with the same matcher, so match i is the same one in the list, the
 * chosen rewrite and the chosen diff. A rewrite sends the gaps between matches and the
 * replacements to the sink in file order.
 */
#include "engine/match/file_rewrite.h"

#include <vector>

#include "engine/match/file_diff.h"

namespace br {
namespace {

// Converted this much at a time, so that the copy stays small whatever the file's size.
constexpr std::size_t kPiece = 1 << 16;

// Writes text with every line break as CR LF, or as it is.
void WriteWithCrLf(std::string_view text, bool asItIs, std::string& scratch, ByteSink& out) {
    if (asItIs) {
        out.Write(text);
        return;
    }
    while (!text.empty()) {
        // Pieces end behind an LF, so that no CR LF is cut in two.
        std::size_t end = text.size();
        // rfind looks at positions up to kPiece - 1, so a piece cut here has at most 65536 bytes.
        // Without an LF there, the whole rest goes out as one piece.
        if (end > kPiece) {
            const std::size_t lf = text.rfind('\n', kPiece - 1);
            end = lf == std::string_view::npos ? text.size() : lf + 1;
        }
        scratch.clear();
        AppendWithCrLf(scratch, text.substr(0, end));
        out.Write(scratch);
        text.remove_prefix(end);
    }
}

}  // namespace

FileText::FileText(const TextBytes& bytes, const Matcher& matcher)
    : bytes_(bytes), matcher_(matcher) {
    if (!matcher_.FindsNothing() && matcher_.NeedsUpperCopy()) {
        upper_ = UpperCase(bytes_.text, matcher_.TextCharset());
    }
}

bool FileText::HasReplacement() const {
    if (matcher_.FindsNothing()) {
        return false;
    }
    // The callback stops the search at the first match, which is still counted, so the result is
    // then above 0.
    return matcher_.ForEach(In(), [](const Match&) { return false; }) > 0;
}

std::size_t FileText::CountReplacements() const {
    if (matcher_.FindsNothing()) {
        return 0;
    }
    return matcher_.ForEach(In(), [](const Match&) { return true; });
}

template <typename Take>
std::size_t FileText::Rewrite(LineEnds lineEnds, ByteSink& out, Take take) const {
    const std::string_view text = bytes_.text;
    // Kept line ends are written as they are, like text that already has CR LF everywhere.
    const bool asItIs = bytes_.crlfOnly || lineEnds == LineEnds::Keep;
    std::string scratch;
    std::string made;
    std::size_t copied = 0;
    std::size_t count = 0;
    if (!matcher_.FindsNothing()) {
        std::size_t index = 0;
        matcher_.ForEach(In(), [&](const Match& m) {
            // index counts each match, taken or not, as Occurrences lists them. One not taken
            // leaves copied where it was, so its bytes go out with the next gap: with only match 1
            // taken, match 0 lies inside the first gap written.
            if (take(index++)) {
                WriteWithCrLf(text.substr(copied, m.begin - copied), asItIs, scratch, out);
                out.Write(matcher_.Replace().For(m, text, made));
                copied = m.end;
                ++count;
            }
            return true;
        });
    }
    WriteWithCrLf(text.substr(copied), asItIs, scratch, out);
    if (lineEnds == LineEnds::CrLf && !text.empty() && text.back() != '\n' && text.back() != '\r') {
        out.Write("\r\n");  // the last line had no break
    }
    CopyTail(bytes_, [&](std::string_view piece) { out.Write(piece); });
    return count;
}

std::size_t FileText::WriteRewritten(LineEnds lineEnds, ByteSink& out) const {
    return Rewrite(lineEnds, out, [](std::size_t) { return true; });
}

bool FileText::AnyChosen(const std::vector<bool>& chosen) const {
    if (matcher_.FindsNothing()) {
        return false;
    }
    std::size_t index = 0;
    bool any = false;
    matcher_.ForEach(In(), [&](const Match&) {
        // Asks only about matches that exist: chosen {false, false, true} with two matches gives
        // false, and the file keeps its line ends.
        any = index < chosen.size() && chosen[index];
        ++index;
        return !any;
    });
    return any;
}

std::size_t FileText::WriteRewritten(LineEnds lineEnds, ByteSink& out,
                                     const std::vector<bool>& chosen) const {
    // Untouched, its line ends too.
    const LineEnds ends = AnyChosen(chosen) ? lineEnds : LineEnds::Keep;
    return Rewrite(ends, out,
                   [&](std::size_t index) { return index < chosen.size() && chosen[index]; });
}

std::vector<Occurrence> FileText::Occurrences() const {
    std::vector<Occurrence> found;
    if (matcher_.FindsNothing()) {
        return found;
    }
    const std::string_view text = bytes_.text;
    std::size_t line = 1;
    std::size_t counted = 0;  // LFs before it are counted
    std::string made;
    matcher_.ForEach(In(), [&](const Match& m) {
        for (std::size_t lf = text.find('\n', counted); lf < m.begin;
             lf = text.find('\n', lf + 1)) {
            ++line;
        }
        counted = m.begin;
        found.push_back({m, line, std::string(matcher_.Replace().For(m, text, made))});
        return true;
    });
    return found;
}

FileDiff FileText::Diff(std::size_t context, LineEnds lineEnds,
                        const std::vector<bool>& chosen) const {
    std::vector<Match> matches;
    std::size_t index = 0;
    if (!matcher_.FindsNothing()) {
        matcher_.ForEach(In(), [&](const Match& m) {
            if (index < chosen.size() && chosen[index]) {
                matches.push_back(m);
            }
            ++index;
            return true;
        });
    }
    // Without a chosen match the breaks are kept, as in the chosen WriteRewritten, so that the
    // diff tells of no changed line ends either.
    return DiffRewrite(bytes_.text, matches, matcher_.Replace(), context,
                       matches.empty() ? LineEnds::Keep : lineEnds);
}

FileDiff FileText::Diff(std::size_t context, LineEnds lineEnds) const {
    std::vector<Match> matches;
    if (!matcher_.FindsNothing()) {
        matcher_.ForEach(In(), [&](const Match& m) {
            matches.push_back(m);
            return true;
        });
    }
    return DiffRewrite(bytes_.text, matches, matcher_.Replace(), context, lineEnds);
}

}  // namespace br
