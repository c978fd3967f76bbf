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
    return matcher_.ForEach(In(), [](const Match&) { return false; }) > 0;
}

std::size_t FileText::CountReplacements() const {
    if (matcher_.FindsNothing()) {
        return 0;
    }
    return matcher_.ForEach(In(), [](const Match&) { return true; });
}

std::size_t FileText::WriteRewritten(LineEnds lineEnds, ByteSink& out) const {
    const std::string_view text = bytes_.text;
    // Kept line ends are written as they are, like text that already has CR LF everywhere.
    const bool asItIs = bytes_.crlfOnly || lineEnds == LineEnds::Keep;
    std::string scratch;
    std::string made;
    std::size_t copied = 0;
    std::size_t count = 0;
    if (!matcher_.FindsNothing()) {
        count = matcher_.ForEach(In(), [&](const Match& m) {
            WriteWithCrLf(text.substr(copied, m.begin - copied), asItIs, scratch, out);
            out.Write(matcher_.Replace().For(m, text, made));
            copied = m.end;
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
