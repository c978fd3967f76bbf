/*
 * Formats one kept run as text, bringing its find and replace texts from the run's character set
 * into the locale's when a terminal will show them. RunLine joins the two texts, has
 * InLocaleCharset convert them if asked, and builds the rest around them. The conversion follows
 * the LC_CTYPE in force and has no failure result: without a usable converter the bytes come back
 * unchanged.
 */
#include "cli/run_list.h"

#include <iconv.h>
#include <langinfo.h>
#include <strings.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace br::cli {
namespace {

// Closes an iconv descriptor.
class Converter {
  public:
    Converter(const char* to, const char* from) : cd_(::iconv_open(to, from)) {}
    ~Converter() {
        // iconv_open reports failure as -1, which is no descriptor to close.
        if (Usable()) {
            ::iconv_close(cd_);
        }
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool Usable() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t Get() const { return cd_; }

  private:
    iconv_t cd_;
};

}  // namespace

std::string InLocaleCharset(std::string_view text, Charset charset) {
    // The 8-bit sets by their IANA names, which iconv knows too.
    const std::string set(charset.IsEightBit() ? charset.Name() : "UTF-8");
    const char* from = set.c_str();
    const char* locale = ::nl_langinfo(CODESET);
    if (strcasecmp(locale, from) == 0) {
        return std::string(text);
    }
    const Converter converter((std::string(locale) + "//TRANSLIT").c_str(), from);
    if (!converter.Usable()) {
        return std::string(text);
    }
    std::string out;
    char buffer[256];
    char* in = const_cast<char*>(text.data());  // iconv takes it as char**, and only reads it
    std::size_t inLeft = text.size();
    while (inLeft > 0) {
        char* put = buffer;
        std::size_t room = sizeof buffer;
        // iconv moves in and inLeft past what it converted even when it stops early, so each pass
        // resumes where the last one ended.
        const std::size_t done = ::iconv(converter.Get(), &in, &inLeft, &put, &room);
        out.append(buffer, static_cast<std::size_t>(put - buffer));
        // E2BIG only means that buffer is full; the next pass starts it afresh.
        if (done == static_cast<std::size_t>(-1) && errno != E2BIG) {
            // A byte that is no character of the run's set, or one the locale cannot show.
            out += '?';
            ++in;
            --inLeft;
        }
    }
    return out;
}

std::string RunLine(const RunInfo& run, bool forTerminal) {
    char when[32] = "";
    const std::time_t time = run.time;
    std::tm local{};
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", ::localtime_r(&time, &local));
    std::string texts = run.findText + "->" + run.replaceText;
    if (forTerminal) {
        // Converted before the folder is joined on, so that the folder's bytes stay as they are.
        texts = InLocaleCharset(texts, run.charset);
    }
    texts += MorePairsText(run.morePairs);
    return std::to_string(run.number) + "  " + when + "  " + std::to_string(run.files) +
           (run.files == 1 ? " file   " : " files  ") + texts +
           (run.folder.empty() ? "" : "  in " + run.folder) + (run.undone ? "  (undone)" : "");
}

}  // namespace br::cli
