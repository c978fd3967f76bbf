// The reader and writer on any bytes, whole and in pieces: either the reader refuses them with
// a message whose rule applies, or it gives the model's lines and end-of-file tail, and writing
// those lines back reads again to the same lines and tail.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "batchreplace/replace.h"
#include "engine/text/text_file.h"
#include "fuzz/check.h"
#include "fuzz/model.h"

namespace {

struct Read {
    std::vector<std::string> lines;
    std::string tail;
    std::string failure;  // empty when read
};

Read ReadText(std::string_view bytes, std::size_t piece = br::kReadPiece) {
    Read r;
    try {
        const br::TextBytes text = br::CheckText(bytes, piece);
        r.lines = br::SplitAtLineBreaks(text.text);
        r.tail = text.tail;
    } catch (const br::Failure& failure) {
        r.failure = failure.what();
    }
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const Read got = ReadText(bytes);
    const br::model::ReadResult want = br::model::Read(bytes);
    // The reader takes files a piece at a time: pieces of any size give the same result.
    const Read inPieces = ReadText(bytes, 1 + (size > 0 ? data[size - 1] % 97 : 0));
    FUZZ_CHECK(inPieces.failure == got.failure && inPieces.lines == got.lines &&
               inPieces.tail == got.tail);

    if (!want.failures.empty()) {
        FUZZ_CHECK(std::find(want.failures.begin(), want.failures.end(), got.failure) !=
                   want.failures.end());
        return 0;
    }
    FUZZ_CHECK(got.failure.empty());
    FUZZ_CHECK(got.lines == want.lines);
    FUZZ_CHECK(got.tail == want.tail);

    // Written lines end with CR LF, one byte more than an LF alone, so a line of 4095 bytes that
    // could be read no longer fits the reader's 4096-byte stretch once written.
    const bool tooLongWritten = std::any_of(got.lines.begin(), got.lines.end(), [](auto& line) {
        return line.size() >= br::kLongLineBlock - 1;
    });
    const Read again = ReadText(br::JoinLinesWithCrLf(got.lines) + got.tail);
    if (tooLongWritten) {
        FUZZ_CHECK(again.failure == "Line too long");
        return 0;
    }
    FUZZ_CHECK(again.failure.empty());
    FUZZ_CHECK(again.lines == got.lines);
    FUZZ_CHECK(again.tail == got.tail);
    return 0;
}
