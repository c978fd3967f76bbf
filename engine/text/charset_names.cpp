// The sets a Charset names: a registry of those asked for by name, each 8-bit one with its
// tables, built once per process from ICU's converter.
#include <unicode/uchar.h>
#include <unicode/ucnv.h>

#include <langinfo.h>
#include <array>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <vector>

#include "engine/text/charset.h"

namespace br {
namespace {

struct ConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// A converter that stops at a byte or character it cannot convert, or null when ICU knows no
// set of that name.
Converter OpenConverter(const char* name) {
    UErrorCode status = U_ZERO_ERROR;
    Converter c(ucnv_open(name, &status));
    if (U_FAILURE(status)) {
        return nullptr;
    }
    ucnv_setToUCallBack(c.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    ucnv_setFromUCallBack(c.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    return U_FAILURE(status) ? nullptr : std::move(c);
}

std::string Lower(std::string_view s);

bool SameConverter(const std::string& name, const std::string& icuName) {
    const Converter c = OpenConverter(name.c_str());
    UErrorCode status = U_ZERO_ERROR;
    return c && icuName == ucnv_getName(c.get(), &status) && U_SUCCESS(status);
}

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c + 0x20);
        }
    }
    return out;
}

// The character of each byte, or -1; none when the set is no 8-bit set that keeps ASCII.
std::optional<std::array<std::int32_t, 256>> ByteCharacters(UConverter* c) {
    if (ucnv_getMaxCharSize(c) != 1) {
        return std::nullopt;
    }
    std::array<std::int32_t, 256> chars{};
    for (int b = 0; b < 256; ++b) {
        const char byte = static_cast<char>(b);
        UChar out[4];
        UErrorCode status = U_ZERO_ERROR;
        ucnv_resetToUnicode(c);
        const int32_t n = ucnv_toUChars(c, out, 4, &byte, 1, &status);
        chars[b] = U_SUCCESS(status) && n == 1 && !U16_IS_SURROGATE(out[0]) ? out[0] : -1;
        // The bytes the line rules and the whole-words rule look at are ASCII's; ICU maps some
        // sets' other controls elsewhere (IBM PC sets).
        const bool asAscii = (b >= 0x20 && b < 0x7F) || b == '\t' || b == '\n' || b == '\r';
        if (asAscii && chars[b] != b) {
            return std::nullopt;  // EBCDIC, ISO 646 variants: line breaks and letters move
        }
    }
    return chars;
}

std::unique_ptr<EightBitTables> MakeTables(const std::array<std::int32_t, 256>& chars) {
    auto t = std::make_unique<EightBitTables>();
    t->codePoint = chars;
    auto byteOf = [&](UChar32 cp) -> int {
        for (int b = 0; b < 256; ++b) {
            if (chars[b] == cp) {
                return b;
            }
        }
        return -1;
    };
    for (int b = 0; b < 256; ++b) {
        t->upper[b] = t->lower[b] = static_cast<unsigned char>(b);
        if (chars[b] >= 0) {
            const int up = byteOf(u_toupper(chars[b]));
            if (up >= 0) {
                t->upper[b] = static_cast<unsigned char>(up);
            }
        }
    }
    for (int b = 0; b < 256; ++b) {
        if (chars[b] >= 0) {
            const int low = byteOf(u_tolower(chars[b]));
            if (low >= 0 && t->upper[low] == b) {
                t->lower[b] = static_cast<unsigned char>(low);
            }
        }
    }
    std::array<int, 256> count{};
    for (int b = 0; b < 256; ++b) {
        const unsigned char u = t->upper[b];
        if (count[u] < 2) {
            t->upperFrom[u][count[u]] = static_cast<unsigned char>(b);
        }
        ++count[u];
    }
    for (int u = 0; u < 256; ++u) {
        t->upperFromCount[u] = static_cast<unsigned char>(count[u] <= 2 ? count[u] : 0);
        // The byte itself first, when it upper-cases to itself.
        if (count[u] == 2 && t->upperFrom[u][1] == u) {
            std::swap(t->upperFrom[u][0], t->upperFrom[u][1]);
        }
    }
    return t;
}

}  // namespace

struct CharsetEntry {
    Charset::Kind kind;
    std::string name;     // lower case, as Charset::Name gives it
    std::string icuName;  // ICU's own name, by which the same set is found again
    std::unique_ptr<EightBitTables> tables;
};

// Entries are added, never changed or removed, so a Charset once handed out reads its entry
// without a lock.
class CharsetRegistry {
  public:
    static CharsetRegistry& Get() {
        static CharsetRegistry registry;
        return registry;
    }

    const CharsetEntry& At(Charset c) const {
        return *slots_[c.id_].load(std::memory_order_acquire);
    }

    std::optional<Charset> Find(std::string_view name) {
        if (name.empty() || name.size() > 100) {
            return std::nullopt;
        }
        const std::string lower = Lower(name);
        if (lower == "auto") {
            return Charset::Auto;
        }
        const Converter c = OpenConverter(lower.c_str());
        if (!c) {
            return std::nullopt;
        }
        UErrorCode status = U_ZERO_ERROR;
        const std::string icuName = ucnv_getName(c.get(), &status);
        if (U_FAILURE(status)) {
            return std::nullopt;
        }
        const std::lock_guard<std::mutex> lock(mutex_);
        for (std::uint16_t id = 0; id < count_; ++id) {
            if (owned_[id]->icuName == icuName) {
                return Charset(id);
            }
        }
        const std::optional<std::array<std::int32_t, 256>> chars = ByteCharacters(c.get());
        if (!chars || count_ == kMaxSets) {
            return std::nullopt;
        }
        // The MIME name where there is one ("iso-8859-2"), since IANA's own can be
        // "iso_8859-2:1987".
        std::string shown = Lower(icuName);
        for (const char* standard : {"MIME", "IANA"}) {
            status = U_ZERO_ERROR;
            const char* name = ucnv_getStandardName(icuName.c_str(), standard, &status);
            if (U_SUCCESS(status) && name != nullptr) {
                shown = Lower(name);
                break;
            }
        }
        if (!SameConverter(shown, icuName)) {
            shown = Lower(icuName);  // so that the name shown finds this set again
        }
        return Add(Charset::Kind::EightBit, shown, icuName, MakeTables(*chars));
    }

  private:
    static constexpr std::uint16_t kMaxSets = 512;

    CharsetRegistry() {
        Add(Charset::Kind::Utf8, "utf-8", "UTF-8", nullptr);
        const Converter cp1252 = OpenConverter("windows-1252");
        const auto chars = cp1252 ? ByteCharacters(cp1252.get()) : std::nullopt;
        if (!chars) {
            throw std::runtime_error("ICU has no windows-1252");
        }
        UErrorCode status = U_ZERO_ERROR;
        Add(Charset::Kind::EightBit, "windows-1252", ucnv_getName(cp1252.get(), &status),
            MakeTables(*chars));
        Add(Charset::Kind::Utf16, "utf-16", "UTF-16", nullptr);
        Add(Charset::Kind::Auto, "auto", "", nullptr);
    }

    Charset Add(Charset::Kind kind, std::string name, std::string icuName,
                std::unique_ptr<EightBitTables> tables) {
        owned_.push_back(std::make_unique<CharsetEntry>(
            CharsetEntry{kind, std::move(name), std::move(icuName), std::move(tables)}));
        slots_[count_].store(owned_.back().get(), std::memory_order_release);
        return Charset(count_++);
    }

    std::mutex mutex_;
    std::vector<std::unique_ptr<CharsetEntry>> owned_;
    std::uint16_t count_ = 0;
    std::array<std::atomic<const CharsetEntry*>, kMaxSets> slots_{};
};

std::optional<Charset> Charset::Named(std::string_view name) {
    return CharsetRegistry::Get().Find(name);
}

std::string_view Charset::Name() const {
    return CharsetRegistry::Get().At(*this).name;
}

Charset::Kind Charset::GetKind() const {
    // The fixed ones without the registry, since the search asks often.
    switch (id_) {
        case 0:
            return Kind::Utf8;
        case 1:
            return Kind::EightBit;
        case 2:
            return Kind::Utf16;
        case 3:
            return Kind::Auto;
        default:
            return CharsetRegistry::Get().At(*this).kind;
    }
}

std::ostream& operator<<(std::ostream& out, Charset charset) {
    return out << charset.Name();
}

const EightBitTables& EightBitTablesOf(Charset charset) {
    return *CharsetRegistry::Get().At(charset).tables;
}

namespace {

// The ICU name a text of that set is converted by.
const char* ConverterName(Charset c) {
    return c.IsEightBit() ? CharsetRegistry::Get().At(c).icuName.c_str() : "UTF-8";
}

}  // namespace

std::optional<std::string> ConvertText(std::string_view text, Charset from, Charset to) {
    const char* fromName = ConverterName(from);
    const char* toName = ConverterName(to);
    if (std::string_view(fromName) == toName || text.empty()) {
        return std::string(text);
    }
    const Converter in = OpenConverter(fromName);
    const Converter out = OpenConverter(toName);
    if (!in || !out) {
        return std::nullopt;
    }
    std::u16string wide(text.size() * 2 + 1, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n = ucnv_toUChars(in.get(), wide.data(), static_cast<int32_t>(wide.size()),
                                    text.data(), static_cast<int32_t>(text.size()), &status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    std::string bytes(static_cast<std::size_t>(n) * 4 + 1, '\0');
    status = U_ZERO_ERROR;
    const int32_t m = ucnv_fromUChars(out.get(), bytes.data(), static_cast<int32_t>(bytes.size()),
                                      wide.data(), n, &status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    bytes.resize(static_cast<std::size_t>(m));
    return bytes;
}

Charset LocaleCharset() {
    // The C and POSIX locales name ASCII ("ANSI_X3.4-1968"), which says nothing about the files:
    // under cron, systemd or in a container without LANG they are UTF-8 as anywhere else, and
    // upper-casing them byte by byte would cut their characters. The same holds for multi-byte
    // code sets other than UTF-8.
    const char* codeset = nl_langinfo(CODESET);
    if (codeset == nullptr || MB_CUR_MAX != 1) {
        return Charset::Utf8;
    }
    const std::string name = Lower(codeset);
    if (name == "ansi_x3.4-1968" || name == "ascii" || name == "us-ascii") {
        return Charset::Utf8;
    }
    // ISO-8859-1 as Windows-1252, whose letters it holds, as browsers take it.
    if (name == "iso-8859-1" || name == "iso8859-1" || name == "latin1") {
        return Charset::Windows1252;
    }
    const std::optional<Charset> named = Charset::Named(name);
    return named && named->IsEightBit() ? *named : Charset::Windows1252;
}

Charset LocaleEightBitCharset() {
    const Charset locale = LocaleCharset();
    return locale.IsEightBit() ? locale : Charset::Windows1252;
}

}  // namespace br
