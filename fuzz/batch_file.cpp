// RunBatch over one real file against the line model: the file's lines rewritten one by one
// with RewriteLine and written with CR LF, the end-of-file tail kept; an unchanged file, a dry
// run or a refused file keeps its bytes. The backup holds the old bytes and no temporary file
// is left. Input: search text and replacement as FuzzedDataProvider strings, the rest is the
// file; the last byte picks the character set and the options.
#include <fuzzer/FuzzedDataProvider.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "batchreplace/replace.h"
#include "engine/match/line_model.h"
#include "engine/text/text_file.h"
#include "fuzz/check.h"

namespace {

namespace fs = std::filesystem;

class Log : public br::LogSink {
  public:
    void Append(std::string_view line) override { lines.emplace_back(line); }
    std::vector<std::string> lines;
};

// One folder for the whole fuzzing process, in memory where possible. libFuzzer may end the
// process without running exit handlers, so fuzz/run makes the folder and removes it; a run by
// hand gets a folder of its own.
const fs::path& Folder() {
    static const fs::path folder = [] {
        if (const char* given = std::getenv("BATCHREPLACE_FUZZ_DIR")) {
            return fs::path(given);
        }
        const fs::path base =
            fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        std::string pattern = (base / "batchreplace-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        return fs::path(pattern);
    }();
    return folder;
}

void WriteBytes(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    FUZZ_CHECK(out.good());
}

std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    FUZZ_CHECK(in.good());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Expected {
    std::string failure;  // empty when the file can be read
    std::string bytes;    // the file after the run
    std::size_t count = 0;
};

Expected Model(const std::string& bytes, const br::ReplaceJob& job) {
    Expected e;
    e.bytes = bytes;
    br::TextBytes text;
    try {
        text = br::CheckText(bytes);
    } catch (const br::Failure& failure) {
        e.failure = failure.what();
        return e;
    }
    const std::string upperFind = br::UpperCase(job.findText, job.charset);
    std::vector<std::string> lines = br::SplitAtLineBreaks(text.text);
    for (std::string& line : lines) {
        br::RewrittenLine r =
            br::RewriteLine(line, upperFind, job.replaceText, job.wholeWords, job.charset);
        line = std::move(r.text);
        e.count += static_cast<std::size_t>(r.count);
    }
    if (e.count == 0 || job.dryRun) {
        return e;
    }
    if (job.lineEnds == br::LineEnds::CrLf) {
        e.bytes = br::JoinLinesWithCrLf(lines) + std::string(text.tail);
        return e;
    }
    // Each line followed by the break it had: the bytes between the end of one line and the
    // start of the next in the old text.
    e.bytes.clear();
    std::size_t at = 0;
    for (const std::string& line : lines) {
        const std::size_t end = std::min(text.text.find_first_of("\r\n", at), text.text.size());
        std::size_t next = end;
        if (end < text.text.size()) {
            next = end + (text.text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
        }
        e.bytes += line + std::string(text.text.substr(end, next - end));
        at = next;
    }
    e.bytes += std::string(text.tail);
    return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const auto flags = in.ConsumeIntegral<uint8_t>();
    br::ReplaceJob job;
    job.charset = (flags & 1) != 0 ? br::Charset::Utf8 : br::Charset::Windows1252;
    job.wholeWords = (flags & 2) != 0;
    job.makeBackup = (flags & 4) != 0;
    job.dryRun = (flags & 8) != 0;
    job.lineEnds = (flags & 16) != 0 ? br::LineEnds::Keep : br::LineEnds::CrLf;
    job.findText = in.ConsumeRandomLengthString(64);
    job.replaceText = in.ConsumeRandomLengthString(64);
    const std::string bytes = in.ConsumeRemainingBytesAsString();

    const fs::path file = Folder() / "unit.pas";
    const fs::path backup = Folder() / "unit.~pa";
    fs::remove(backup);
    WriteBytes(file, bytes);
    job.files = {file.string()};

    const Expected want = Model(bytes, job);
    Log log;
    std::string failure;
    try {
        br::RunBatch(job, log);
    } catch (const br::Failure& f) {
        failure = f.what();
    }
    FUZZ_CHECK(failure == want.failure);
    FUZZ_CHECK(ReadBytes(file) == want.bytes);
    FUZZ_CHECK(!log.lines.empty() && log.lines[0] == job.findText + "->" + job.replaceText);
    if (failure.empty()) {
        FUZZ_CHECK(log.lines.size() == 2);
        FUZZ_CHECK(log.lines[1] ==
                   file.string() + " - " + std::to_string(want.count) + " replacement(s)");
    } else {
        FUZZ_CHECK(log.lines.size() == 1);
    }
    const bool written = failure.empty() && want.count > 0 && !job.dryRun;
    if (written && job.makeBackup) {
        FUZZ_CHECK(ReadBytes(backup) == bytes);
    } else {
        FUZZ_CHECK(!fs::exists(backup));
    }
    // Nothing else beside the file: no temporary file left.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(Folder())) {
        ++entries;
    }
    FUZZ_CHECK(entries == (fs::exists(backup) ? 2u : 1u));
    return 0;
}
