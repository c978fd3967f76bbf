// RewriteLine and UpperCase against the plain model, and the rewrite's invariants, in both
// character sets. Input: the search text and the replacement as FuzzedDataProvider strings, the
// rest is the line; the last byte picks the character set and the whole-words flag.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>
#include <string_view>

#include "batchreplace/replace.h"
#include "engine/match/line_model.h"
#include "fuzz/check.h"
#include "fuzz/model.h"

namespace {

using br::Charset;

// A byte that neither text holds, to mark where replacements went; none when all 256 occur.
int UnusedByte(std::string_view a, std::string_view b) {
    bool used[256] = {};
    for (const char c : a) {
        used[static_cast<unsigned char>(c)] = true;
    }
    for (const char c : b) {
        used[static_cast<unsigned char>(c)] = true;
    }
    for (int c = 1; c < 256; ++c) {
        if (!used[c]) {
            return c;
        }
    }
    return -1;
}

// With a one-byte marker as the replacement, the output is the line's text between the
// replaced occurrences with a marker for each: every piece must be the line's own bytes, each
// marker must stand for an occurrence of the search text, and the markers must add up to the
// count.
void CheckOutsideKept(std::string_view line, std::string_view upperFind, char marker,
                      const br::RewrittenLine& marked, Charset charset) {
    std::size_t at = 0;  // position in line
    std::size_t markers = 0;
    std::size_t from = 0;
    for (;;) {
        const std::size_t next = marked.text.find(marker, from);
        const std::string_view piece =
            std::string_view(marked.text)
                .substr(from, next == std::string::npos ? next : next - from);
        FUZZ_CHECK(line.substr(at, piece.size()) == piece);
        at += piece.size();
        if (next == std::string::npos) {
            break;
        }
        ++markers;
        FUZZ_CHECK(at + upperFind.size() <= line.size());
        FUZZ_CHECK(br::UpperCase(line.substr(at, upperFind.size()), charset) == upperFind);
        at += upperFind.size();
        from = next + 1;
    }
    FUZZ_CHECK(at == line.size());
    FUZZ_CHECK(markers == static_cast<std::size_t>(marked.count));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const auto flags = in.ConsumeIntegral<uint8_t>();
    const Charset charset = (flags & 1) != 0 ? Charset::Utf8 : Charset::Windows1252;
    const bool wholeWords = (flags & 2) != 0;
    const std::string find = in.ConsumeRandomLengthString(64);
    const std::string replace = in.ConsumeRandomLengthString(64);
    const std::string line = in.ConsumeRemainingBytesAsString();

    const std::string upperFind = br::UpperCase(find, charset);
    FUZZ_CHECK(upperFind == br::model::Upper(find, charset));
    FUZZ_CHECK(br::UpperCase(line, charset) == br::model::Upper(line, charset));

    const br::RewrittenLine got = br::RewriteLine(line, upperFind, replace, wholeWords, charset);
    const br::RewrittenLine want =
        br::model::RewriteLine(line, upperFind, replace, wholeWords, charset);
    FUZZ_CHECK(got.text == want.text);
    FUZZ_CHECK(got.count == want.count);

    if (upperFind.empty()) {
        FUZZ_CHECK(got.text == line && got.count == 0);
    }
    if (got.count == 0) {
        FUZZ_CHECK(got.text == line);
    }
    if (charset == Charset::Utf8 && br::model::ValidUtf8(line) && br::model::ValidUtf8(replace)) {
        FUZZ_CHECK(br::model::ValidUtf8(got.text));
    }

    const int marker = UnusedByte(line, find);
    if (marker >= 0) {
        const std::string markerText(1, static_cast<char>(marker));
        const br::RewrittenLine marked =
            br::RewriteLine(line, upperFind, markerText, wholeWords, charset);
        FUZZ_CHECK(marked.count == got.count);
        CheckOutsideKept(line, upperFind, static_cast<char>(marker), marked, charset);
        // The real replacement goes exactly where the markers went, as given.
        std::string expected;
        for (const char c : marked.text) {
            expected += c == static_cast<char>(marker) ? replace : std::string(1, c);
        }
        FUZZ_CHECK(got.text == expected);
    }
    return 0;
}
