// make_corpus: writes the deterministic benchmark corpora.
//
//   make_corpus KIND FOLDER [--quick]
//
// KIND: scan (2,000 files of 50 KB, the word in 1 % of them), rewrite (the same files, the word
// in every one), big (one 200 MB file of ordinary lines), limit (one file at the reader's limits:
// 16368 lines of about 4 KB), scale-N (N files of 1 to 4 KB, the word in 10 %; small is
// scale-20000), tail (a short text with the word, an end-of-file mark and 256 MB of lines after
// it), sparse (a 4 GB file without a line feed, all of it a hole). --quick makes each a tenth as
// large (tail a sixteenth; sparse stays). The word is "needle"; every line ends with CR LF and
// every byte is ASCII, so that all the tools compared agree on case and word boundaries. The
// same KIND always gives the same bytes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// splitmix64: small, fast and the same on every platform.
class Rng {
  public:
    explicit Rng(std::uint64_t seed) : state_(seed) {}
    std::uint64_t Next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    std::size_t Below(std::size_t n) { return static_cast<std::size_t>(Next() % n); }

  private:
    std::uint64_t state_;
};

const char* const kKeywords[] = {
    "int",    "return",  "const",  "auto",     "static",   "void",   "if",      "else",
    "for",    "while",   "struct", "class",    "template", "std",    "size_t",  "bool",
    "true",   "false",   "char",   "unsigned", "break",    "switch", "case",    "default",
    "public", "private", "using",  "typename", "nullptr",  "double", "virtual", "override",
};
const char* const kSyllables[] = {"ha", "ys", "ta", "ck", "fo", "ba", "qu", "ux", "lo", "ri",
                                  "te", "ma", "pa", "so", "ki", "wu", "mo", "ra", "vi", "go"};
const char* const kPunct[] = {" ",  " ",   " ",   "(",   ") ",  "; ", ", ", " = ", "->",
                              "::", " { ", " } ", " + ", " < ", "[",  "] ", " && "};
// Occurrences as whole words in several cases, and decoys that contain the word but are no
// whole-word occurrence of it.
const char* const kHits[] = {"needle", "Needle", "NEEDLE", "nEeDlE", "needle"};
const char* const kDecoys[] = {"needles", "needle_count", "haystackNeedle", "Needle2"};

class Writer {
  public:
    explicit Writer(std::uint64_t seed) : rng_(seed) {
        for (int i = 0; i < 400; ++i) {
            std::string word;
            const std::size_t parts = 1 + rng_.Below(4);
            for (std::size_t p = 0; p < parts; ++p) {
                word += kSyllables[rng_.Below(std::size(kSyllables))];
                if (p + 1 < parts && rng_.Below(3) == 0) {
                    word += '_';
                }
            }
            if (rng_.Below(4) == 0) {
                word[0] = static_cast<char>(word[0] - 'a' + 'A');
            }
            words_.push_back(word);
        }
    }

    Rng& rng() { return rng_; }

    // One line with its CR LF, about width bytes long. hits and decoys are put in among the
    // other words.
    void Line(std::string& out, std::size_t width, int hits, int decoys) {
        const std::size_t start = out.size();
        out.append(4 * rng_.Below(4), ' ');
        if (rng_.Below(8) == 0) {
            out += "// ";
        }
        while (out.size() - start < width || hits > 0 || decoys > 0) {
            const std::size_t pick = rng_.Below(10);
            if (hits > 0 && pick == 0) {
                out += kHits[rng_.Below(std::size(kHits))];
                --hits;
            } else if (decoys > 0 && pick == 1) {
                out += kDecoys[rng_.Below(std::size(kDecoys))];
                --decoys;
            } else if (pick < 4) {
                out += kKeywords[rng_.Below(std::size(kKeywords))];
            } else {
                out += words_[rng_.Below(words_.size())];
            }
            out += kPunct[rng_.Below(std::size(kPunct))];
        }
        out += "\r\n";
    }

    // A file of about size bytes with about hits occurrences and decoys spread over its lines,
    // at least one of each that is asked for.
    std::string File(std::size_t size, std::size_t lineWidth, int hits, int decoys) {
        std::string out;
        out.reserve(size + 2 * lineWidth);
        const std::size_t lines = size / (lineWidth / 2 + 12) + 1;
        int placedHits = 0;
        int placedDecoys = 0;
        while (out.size() < size) {
            const int h = rng_.Below(lines) < static_cast<std::size_t>(hits) ? 1 : 0;
            const int d = rng_.Below(lines) < static_cast<std::size_t>(decoys) ? 1 : 0;
            placedHits += h;
            placedDecoys += d;
            Line(out, 8 + rng_.Below(lineWidth), h, d);
        }
        if ((hits > 0 && placedHits == 0) || (decoys > 0 && placedDecoys == 0)) {
            Line(out, 8, hits > 0 && placedHits == 0, decoys > 0 && placedDecoys == 0);
        }
        return out;
    }

  private:
    Rng rng_;
    std::vector<std::string> words_;
};

void Save(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "make_corpus: cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

void MakeFolder(const std::string& path) {
    if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "make_corpus: cannot create %s\n", path.c_str());
        std::exit(1);
    }
}

// count files of sizes around size in folders of 100; every hitEvery-th file (0: none) holds
// the word, every decoyEvery-th a decoy.
void ManyFiles(const std::string& folder, std::uint64_t seed, std::size_t count,
               std::size_t minSize, std::size_t maxSize, std::size_t hitEvery,
               std::size_t decoyEvery) {
    Writer writer(seed);
    for (std::size_t i = 0; i < count; ++i) {
        const std::string sub = folder + "/d" + std::to_string(i / 100);
        if (i % 100 == 0) {
            MakeFolder(sub);
        }
        const std::size_t size = minSize + writer.rng().Below(maxSize - minSize + 1);
        const bool hit = hitEvery != 0 && i % hitEvery == hitEvery / 2;
        const bool decoy = decoyEvery != 0 && i % decoyEvery == 1;
        const int hits = hit ? static_cast<int>(1 + writer.rng().Below(8)) : 0;
        const int decoys = decoy || hit ? static_cast<int>(1 + writer.rng().Below(3)) : 0;
        char name[32];
        std::snprintf(name, sizeof name, "/f%05zu.cpp", i);
        Save(sub + name, writer.File(size, 90, hits, decoys));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: make_corpus scan|rewrite|big|limit|small|scale-N|tail|sparse FOLDER "
                     "[--quick]\n");
        return 2;
    }
    const std::string kind = argv[1];
    const std::string folder = argv[2];
    const bool quick = argc > 3 && std::strcmp(argv[3], "--quick") == 0;
    const std::size_t scale = quick ? 10 : 1;
    MakeFolder(folder);
    if (kind == "scan") {
        ManyFiles(folder, 1, 2000 / scale, 45000, 55000, 100, 20);
    } else if (kind == "rewrite") {
        ManyFiles(folder, 1, 2000 / scale, 45000, 55000, 1, 20);
    } else if (kind == "small") {
        ManyFiles(folder, 4, 20000 / scale, 1000, 4000, 10, 20);
    } else if (kind.starts_with("scale-")) {
        const std::size_t count = std::strtoul(kind.c_str() + 6, nullptr, 10);
        ManyFiles(folder, 4, count / scale, 1000, 4000, 10, 20);
    } else if (kind == "tail") {
        Writer writer(6);
        std::string out = writer.File(2000, 90, 3, 1) + '\x1a';
        const std::size_t size = (256u << 20) / (quick ? 16 : 1);
        while (out.size() < size) {
            writer.Line(out, 8 + writer.rng().Below(90), 0, 0);
        }
        Save(folder + "/tail.txt", out);
    } else if (kind == "sparse") {
        const std::string path = folder + "/sparse.bin";
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || ::ftruncate(fd, 4ll << 30) != 0) {
            std::fprintf(stderr, "make_corpus: cannot make %s\n", path.c_str());
            return 1;
        }
        ::close(fd);
    } else if (kind == "big") {
        Writer writer(3);
        const std::size_t size = (200u << 20) / scale;
        Save(folder + "/big.cpp", writer.File(size, 90, static_cast<int>(size >> 16), 100));
    } else if (kind == "limit") {
        // Lines of 3,900 to 4,000 bytes stay below the 4,096-byte stretch; 16368 lines is the
        // most a file may have.
        Writer writer(5);
        std::string out;
        const std::size_t lines = 16368 / scale;
        out.reserve(lines * 4100);
        for (std::size_t i = 0; i < lines; ++i) {
            const int hits = i % 64 == 0 ? 1 : 0;
            writer.Line(out, 3880 + writer.rng().Below(100), hits, i % 256 == 7 ? 1 : 0);
        }
        Save(folder + "/limit.cpp", out);
    } else {
        std::fprintf(stderr, "make_corpus: unknown kind %s\n", kind.c_str());
        return 2;
    }
    return 0;
}
