#include "window/preview_model.h"

#include <xxhash.h>

#include <algorithm>

namespace br {
namespace {

// Bytes [begin, end) of a line of text: the one that holds position at, its LF not included
// (a position on an LF belongs to the line that LF ends).
struct LineSpan {
    std::size_t begin = 0;
    std::size_t end = 0;
};

LineSpan LineAt(std::string_view text, std::size_t at) {
    const std::size_t before = at == 0 ? std::string_view::npos : text.rfind('\n', at - 1);
    const std::size_t begin = before == std::string_view::npos ? 0 : before + 1;
    const std::size_t after = text.find('\n', at);
    return {begin, after == std::string_view::npos ? text.size() : after};
}

// The line after span, if the text has one: an LF that ends the text starts none.
bool HasNext(std::string_view text, LineSpan span) {
    return span.end + 1 < text.size();
}

// Appends the line numbered number at span unless it is already the last one kept.
void Keep(std::vector<PreviewLine>& lines, std::string_view text, std::size_t number,
          LineSpan span) {
    if (!lines.empty() && lines.back().number >= number) {
        return;
    }
    PreviewLine line;
    line.number = number;
    line.text = std::string(text.substr(span.begin, span.end - span.begin));
    lines.push_back(std::move(line));
}

}  // namespace

// XXH3-128: it sees an accidental change, which is what a file changed since the preview is, at
// memory speed (SHA-256 took 74 times as long, a quarter of a second for 64 MiB).
std::string TextDigest(std::string_view text) {
    const XXH128_hash_t hash = XXH3_128bits(text.data(), text.size());
    std::string digest(16, '\0');
    for (std::size_t i = 0; i < 8; ++i) {
        digest[i] = static_cast<char>(hash.high64 >> (56 - 8 * i));
        digest[8 + i] = static_cast<char>(hash.low64 >> (56 - 8 * i));
    }
    return digest;
}

PreviewFile PreviewOf(const FileToChoose& file, Charset charset, std::size_t context) {
    PreviewFile preview;
    preview.index = file.index;
    preview.name = std::string(file.name);
    preview.charset = charset;
    preview.digest = TextDigest(file.text);
    preview.occurrences = file.occurrences.size();
    const std::string_view text = file.text;
    for (std::size_t i = 0; i < file.occurrences.size();) {
        const std::size_t number = file.occurrences[i].line;
        const LineSpan changed = LineAt(text, file.occurrences[i].begin);
        // The context before, nearest last, as far as the file and the lines kept allow.
        std::vector<LineSpan> before;
        for (LineSpan span = changed; before.size() < context && span.begin > 0;) {
            span = LineAt(text, span.begin - 1);
            before.push_back(span);
        }
        for (std::size_t k = before.size(); k > 0; --k) {
            Keep(preview.lines, text, number - k, before[k - 1]);
        }
        // Kept as context after the change before, the line is found there; else it comes last.
        Keep(preview.lines, text, number, changed);
        auto kept =
            std::find_if(preview.lines.rbegin(), preview.lines.rend(),
                         [number](const PreviewLine& line) { return line.number == number; });
        PreviewLine& line = *kept;
        for (; i < file.occurrences.size() && file.occurrences[i].line == number; ++i) {
            const ShownOccurrence& occurrence = file.occurrences[i];
            line.occurrences.push_back({occurrence.begin - changed.begin,
                                        occurrence.end - changed.begin, occurrence.replacement});
        }
        LineSpan span = changed;
        for (std::size_t k = 1; k <= context && HasNext(text, span); ++k) {
            span = LineAt(text, span.end + 1);
            Keep(preview.lines, text, number + k, span);
        }
    }
    return preview;
}

std::size_t ChosenCount(const PreviewFile& file) {
    std::size_t count = 0;
    for (const PreviewLine& line : file.lines) {
        count += line.checked ? line.occurrences.size() : 0;
    }
    return count;
}

std::string RewrittenLine(const PreviewLine& line) {
    std::string rewritten;
    std::size_t from = 0;
    for (const PreviewOccurrence& occurrence : line.occurrences) {
        rewritten.append(line.text, from, occurrence.begin - from);
        rewritten += occurrence.replacement;
        from = occurrence.end;
    }
    rewritten.append(line.text, from);
    return rewritten;
}

Choice ChoiceFor(const PreviewFile& preview, const FileToChoose& now) {
    Choice choice;
    if (now.occurrences.size() != preview.occurrences || TextDigest(now.text) != preview.digest) {
        choice.leaveOut = true;
        return choice;
    }
    for (const PreviewLine& line : preview.lines) {
        choice.chosen.insert(choice.chosen.end(), line.occurrences.size(), line.checked);
    }
    return choice;
}

std::vector<PreviewFile> FilesToReplace(const std::vector<PreviewFile>& files) {
    std::vector<PreviewFile> chosen;
    std::copy_if(files.begin(), files.end(), std::back_inserter(chosen),
                 [](const PreviewFile& file) { return file.checked && ChosenCount(file) > 0; });
    return chosen;
}

}  // namespace br
