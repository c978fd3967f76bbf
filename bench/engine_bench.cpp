// Micro-benchmarks of the engine's inner loops, in bytes per second: rewriting one line,
// checking and scanning a whole file's text (in both character sets, with and without whole
// words), the reader's count and the search's candidates on each vector path, and the
// conversion of line breaks to CR LF.
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "batchreplace/replace.h"
#include "engine/match/file_rewrite.h"
#include "engine/match/line_model.h"
#include "engine/text/scan.h"
#include "engine/text/text_file.h"
#include "engine/text/utf16.h"

namespace {

using br::Charset;

// Source-like text: 15,000 short lines (about 700 KB, below the reader's line limit), an
// occurrence of "needle" and a decoy in every 32nd pair of lines when hits is set. UTF-8 text
// carries accented letters in comments.
std::string SourceText(Charset charset, bool hits) {
    const char* comment = charset == Charset::Utf8 ? "    // Größe, café, naïve: déjà vu\r\n"
                                                   : "    // Gr\xf6\xdf"
                                                     "e, caf\xe9: d\xe9j\xe0 vu\r\n";
    std::string text;
    for (int line = 0; line < 7000; ++line) {
        text += "    for (std::size_t index = 0; index < count; ++index) {\r\n";
        text += comment;
        if (hits && line % 32 == 0) {
            text += "        auto Needle = needles[index] + needle;\r\n";
        }
    }
    return text;
}

void Args(benchmark::internal::Benchmark* b) {
    b->ArgNames({"utf8", "words"});
    for (int utf8 : {0, 1}) {
        for (int words : {0, 1}) {
            b->Args({utf8, words});
        }
    }
}

Charset CharsetArg(const benchmark::State& state) {
    return state.range(0) != 0 ? Charset::Utf8 : Charset::Windows1252;
}

void BM_RewriteLine(benchmark::State& state) {
    const Charset charset = CharsetArg(state);
    const std::string line =
        "        if (Needle == nullptr) return needles[index] + needle; // naïve café";
    const std::string upper = br::UpperCase("needle", charset);
    for (auto _ : state) {
        benchmark::DoNotOptimize(br::RewriteLine(line, upper, "pin", state.range(1) != 0, charset));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size()));
}
BENCHMARK(BM_RewriteLine)->Apply(Args);

// What a file without a replacement costs once it is in memory: the reader's checks and the
// search.
void BM_ScanFile(benchmark::State& state) {
    const Charset charset = CharsetArg(state);
    const std::string text = SourceText(charset, false);
    const br::Matcher matcher(br::MatchRules{
        .pairs = {{"needle", "pin"}}, .wholeWords = state.range(1) != 0, .charset = charset});
    for (auto _ : state) {
        const br::FileText file(br::CheckText(text), matcher);
        benchmark::DoNotOptimize(file.HasReplacement());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ScanFile)->Apply(Args);

// The scan of BM_ScanFile in another 8-bit set: the same source with its comments in Russian
// in Windows-1251 (set 1) against the Windows-1252 path (set 0), for a Latin and a Cyrillic
// text to find. Their tables come from ICU once; the search must not see a difference.
void BM_ScanFileInSet(benchmark::State& state) {
    const bool cyrillic = state.range(0) != 0;
    const Charset charset = cyrillic ? *Charset::Named("windows-1251") : Charset::Windows1252;
    const std::string comment = cyrillic ? "    // \xd0\xe0\xe7\xec\xe5\xf0, \xea\xee\xf4\xe5: "
                                           "\xe4\xe5\xe6\xe0 \xe2\xfe\r\n"
                                         : "    // Gr\xf6\xdf"
                                           "e, caf\xe9: d\xe9j\xe0 vu\r\n";
    std::string text;
    for (int line = 0; line < 7000; ++line) {
        text += "    for (std::size_t index = 0; index < count; ++index) {\r\n" + comment;
    }
    // "needle", or "привет" in the set (Windows-1252 has no Cyrillic: "prîvet" there).
    const std::string find = state.range(1) == 0 ? std::string("needle")
                             : cyrillic          ? std::string("\xef\xf0\xe8\xe2\xe5\xf2")
                                                 : std::string("pr\xeevet");
    const br::Matcher matcher(
        br::MatchRules{.pairs = {{find, "pin"}}, .wholeWords = false, .charset = charset});
    for (auto _ : state) {
        const br::FileText file(br::CheckText(text), matcher);
        benchmark::DoNotOptimize(file.HasReplacement());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ScanFileInSet)->ArgNames({"cp1251", "letters"})->ArgsProduct({{0, 1}, {0, 1}});

// A UTF-16 file's way to the search (strict decoding to UTF-8 and the check that encoding gives
// its bytes back, then the UTF-8 scan) against the same text read as UTF-8 (utf16 0), per byte
// of the UTF-8 text.
void BM_ScanUtf16(benchmark::State& state) {
    const std::string text = SourceText(Charset::Utf8, false);
    const std::string units = *br::Utf8ToUtf16(text, br::ByteOrder::Little);
    const br::Matcher matcher(br::MatchRules{
        .pairs = {{"needle", "pin"}}, .wholeWords = false, .charset = Charset::Utf8});
    const bool utf16 = state.range(0) != 0;
    for (auto _ : state) {
        if (utf16) {
            const std::optional<std::string> utf8 = br::Utf16ToUtf8(units, br::ByteOrder::Little);
            benchmark::DoNotOptimize(br::Utf8ToUtf16(*utf8, br::ByteOrder::Little) == units);
            const br::FileText file(br::CheckText(*utf8), matcher);
            benchmark::DoNotOptimize(file.HasReplacement());
        } else {
            const br::FileText file(br::CheckText(text), matcher);
            benchmark::DoNotOptimize(file.HasReplacement());
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ScanUtf16)->ArgName("utf16")->Arg(0)->Arg(1);

// Counting every replacement in a file that has many.
void BM_CountFile(benchmark::State& state) {
    const Charset charset = CharsetArg(state);
    const std::string text = SourceText(charset, true);
    const br::Matcher matcher(br::MatchRules{
        .pairs = {{"needle", "pin"}}, .wholeWords = state.range(1) != 0, .charset = charset});
    for (auto _ : state) {
        const br::FileText file(br::CheckText(text), matcher);
        benchmark::DoNotOptimize(file.CountReplacements());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_CountFile)->Apply(Args);

// The reader's count alone, and the search's candidates for "needle" (its rarest bytes, d and
// l, in either case or in one) alone, on the 16-byte (SSE2) and the 32-byte (AVX2) path.
void PathArgs(benchmark::internal::Benchmark* b) {
    b->ArgName("avx2");
    b->Arg(0);
    if (br::scan::HasAvx2()) {
        b->Arg(1);
    }
}

void BM_CountText(benchmark::State& state) {
    const std::string text = SourceText(Charset::Utf8, false);
    const auto count = state.range(0) != 0 ? &br::scan::CountTextAvx2 : &br::scan::CountTextVec16;
    for (auto _ : state) {
        br::scan::Census census{};
        benchmark::DoNotOptimize(count(text.data(), text.size(), 0, census));
        benchmark::DoNotOptimize(census);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_CountText)->Apply(PathArgs);

void BM_Candidates(benchmark::State& state) {
    const std::string text = SourceText(Charset::Utf8, false);
    const auto next =
        state.range(0) != 0 ? &br::scan::NextCandidateAvx2 : &br::scan::NextCandidateVec16;
    // Either case, or one (exact 1: matching case, one byte a place).
    const br::scan::Pair pair = state.range(1) != 0 ? br::scan::Pair{3, 4, {'d', 'd'}, {'l', 'l'}}
                                                    : br::scan::Pair{3, 4, {'d', 'D'}, {'l', 'L'}};
    const std::size_t end = text.size() - 5;
    for (auto _ : state) {
        std::size_t found = 0;
        for (std::size_t at = 0; at < end;) {
            const std::size_t pos = next(text.data(), at, end, pair);
            if (pos == br::scan::npos) {
                break;
            }
            ++found;
            at = pos + 1;
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Candidates)->Apply([](benchmark::internal::Benchmark* b) {
    b->ArgNames({"avx2", "exact"});
    for (const int exact : {0, 1}) {
        b->Args({0, exact});
        if (br::scan::HasAvx2()) {
            b->Args({1, exact});
        }
    }
});

// Identifiers as the scan corpus has them: one to three syllables, some capitalised or joined
// by "_", with the punctuation of code between them (about 700 KB), so that their lengths vary
// from word to word. The names of IdentifierPairs are of three and four syllables: every word of
// the text is a likely prefix of some of them.
const char* const kSyllables[] = {"ha", "ys", "ta", "ck", "fo", "ba", "qu", "ux", "lo", "ri",
                                  "te", "ma", "pa", "so", "ki", "wu", "mo", "ra", "vi", "go"};

std::string IdentifierText() {
    const char* const punct[] = {" ", "(", ") ", "; ", ", ", " = ", "->", "::", " { ", "\r\n    "};
    std::uint64_t seed = 7;
    const auto next = [&seed](std::uint64_t n) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::size_t>((seed >> 33) % n);
    };
    std::string text;
    while (text.size() < 700'000) {
        std::string word;
        for (std::size_t n = 1 + next(3); n > 0; --n) {
            word += kSyllables[next(20)];
        }
        if (next(3) == 0) {
            word[0] = static_cast<char>(word[0] - 'a' + 'A');
        }
        if (next(4) == 0) {
            word += std::string("_") + kSyllables[next(20)];
        }
        text += word;
        text += punct[next(10)];
    }
    return text;
}

std::vector<br::TextPair> IdentifierPairs(std::size_t count) {
    std::vector<br::TextPair> pairs = {{"needle", "pin"}};
    for (std::size_t i = 0; pairs.size() < count; ++i) {
        std::string name;
        for (std::size_t k = i; name.size() < 6 || k != 0; k /= 20) {
            name += kSyllables[k % 20];
        }
        std::string replace = "r";
        replace += std::to_string(i);
        pairs.push_back({name, replace});
    }
    return pairs;
}

// One pair against 2,000 identifiers, with whole words (words 1) and without, in UTF-8 and in
// Windows-1252 (utf8 0), any case.
void BM_ScanIdentifiers(benchmark::State& state) {
    const Charset charset = state.range(0) != 0 ? Charset::Utf8 : Charset::Windows1252;
    const std::string text = IdentifierText();
    const br::Matcher matcher(
        br::MatchRules{.pairs = IdentifierPairs(static_cast<std::size_t>(state.range(2))),
                       .wholeWords = state.range(1) != 0,
                       .charset = charset});
    for (auto _ : state) {
        const br::FileText file(br::CheckText(text), matcher);
        benchmark::DoNotOptimize(file.CountReplacements());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ScanIdentifiers)
    ->ArgNames({"utf8", "words", "pairs"})
    ->ArgsProduct({{0, 1}, {0, 1}, {1, 2000}});

// The words of that text alone, on each vector path.
void BM_Words(benchmark::State& state) {
    const std::string text = IdentifierText();
    const auto next = state.range(0) != 0 ? &br::scan::NextWordsAvx2 : &br::scan::NextWordsVec16;
    br::scan::WordSpan spans[br::scan::kWordBatch];
    for (auto _ : state) {
        std::size_t words = 0;
        for (std::size_t at = 0; at < text.size();) {
            const br::scan::WordsFound found =
                next(text.data(), at, text.size(), true, {nullptr, 0, 0}, spans);
            words += found.count;
            at = found.next;
        }
        benchmark::DoNotOptimize(words);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Words)->Apply(PathArgs);

// A file of LF lines written back with CR LF, as a rewrite does.
void BM_ConvertToCrLf(benchmark::State& state) {
    std::string text = SourceText(Charset::Utf8, false);
    std::erase(text, '\r');
    std::string out;
    for (auto _ : state) {
        out.clear();
        br::AppendWithCrLf(out, text);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ConvertToCrLf);

}  // namespace

// engine_bench --write-text FILE writes the UTF-8 text that BM_ScanFile scans, so that bench/run
// can time rg on the same bytes; any other arguments are the benchmark library's.
int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--write-text") == 0) {
        std::ofstream out(argv[2], std::ios::binary);
        out << SourceText(Charset::Utf8, false);
        return out.flush() ? 0 : 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
