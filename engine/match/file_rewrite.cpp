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

FileText::FileText(const TextBytes& bytes, const SearchRules& rules)
    : bytes_(bytes), rules_(rules) {
    if (Searchable() && rules_.finder.NeedsUpperCopy()) {
        upper_ = UpperCase(bytes_.text, rules_.charset);
    }
}

bool FileText::Searchable() const {
    return !rules_.upperFind.empty() &&
           rules_.upperFind.find_first_of("\r\n") == std::string_view::npos;
}

bool FileText::HasReplacement() const {
    if (!Searchable()) {
        return false;
    }
    return ForEachReplacement({bytes_.text, upper_}, rules_, [](std::size_t) { return false; }) > 0;
}

std::size_t FileText::CountReplacements() const {
    if (!Searchable()) {
        return 0;
    }
    return ForEachReplacement({bytes_.text, upper_}, rules_, [](std::size_t) { return true; });
}

std::size_t FileText::WriteRewritten(std::string_view replaceText, LineEnds lineEnds,
                                     ByteSink& out) const {
    const std::string_view text = bytes_.text;
    // Kept line ends are written as they are, like text that already has CR LF everywhere.
    const bool asItIs = bytes_.crlfOnly || lineEnds == LineEnds::Keep;
    std::string scratch;
    std::size_t copied = 0;
    std::size_t count = 0;
    if (Searchable()) {
        count = ForEachReplacement({text, upper_}, rules_, [&](std::size_t pos) {
            WriteWithCrLf(text.substr(copied, pos - copied), asItIs, scratch, out);
            out.Write(replaceText);
            copied = pos + rules_.upperFind.size();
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

FileDiff FileText::Diff(std::string_view replaceText, std::size_t context,
                        LineEnds lineEnds) const {
    std::vector<std::size_t> positions;
    if (Searchable()) {
        ForEachReplacement({bytes_.text, upper_}, rules_, [&](std::size_t pos) {
            positions.push_back(pos);
            return true;
        });
    }
    return DiffRewrite(bytes_.text, positions, rules_.upperFind.size(), replaceText, context,
                       lineEnds);
}

}  // namespace br
