#include <gtest/gtest.h>

#include <array>
#include <string>

#include "batchreplace/replace.h"
#include "engine/match/line_model.h"
#include "engine/text/charset.h"
#include "engine/text/utf16.h"

namespace br {
namespace {

Charset Set(const char* name) {
    const std::optional<Charset> set = Charset::Named(name);
    EXPECT_TRUE(set.has_value()) << name;
    return set.value_or(Charset::Utf8);
}

// The rule Windows-1252 had before its table came from ICU: a..z, à..þ but ÷, š œ ž ÿ.
TEST(EightBitSets, Windows1252UpperCasesExactlyAsBefore) {
    std::array<unsigned char, 256> before{};
    for (int c = 0; c < 256; ++c) {
        before[c] = static_cast<unsigned char>(c);
    }
    for (int c = 'a'; c <= 'z'; ++c) {
        before[c] = static_cast<unsigned char>(c - 0x20);
    }
    for (int c = 0xE0; c <= 0xFE; ++c) {
        if (c != 0xF7) {
            before[c] = static_cast<unsigned char>(c - 0x20);
        }
    }
    before[0x9A] = 0x8A;
    before[0x9C] = 0x8C;
    before[0x9E] = 0x8E;
    before[0xFF] = 0x9F;
    const EightBitTables& tables = EightBitTablesOf(Charset::Windows1252);
    for (int c = 0; c < 256; ++c) {
        EXPECT_EQ(tables.upper[c], before[c]) << c;
        // Lower-casing is upper-casing's inverse.
        EXPECT_EQ(tables.upper[tables.lower[c]], tables.upper[c] == c ? c : tables.upper[c]) << c;
    }
    EXPECT_EQ(Set("cp1252"), Charset::Windows1252);
    EXPECT_EQ(Set("WINDOWS-1252"), Charset::Windows1252);
}

// Each set's letter pairs, a letter whose other case the set lacks, the euro sign (no case)
// and a byte the set leaves undefined.
TEST(EightBitSets, UpperCaseByEachSetsOwnLetters) {
    const struct {
        const char* name;
        const char* shown;  // Charset::Name
        const char* lower;
        const char* upper;
    } cases[] = {
        // я ё ж -> Я Ё Ж; € and the undefined 0x98 stay
        {"cp1251", "windows-1251", "\xff\xb8\xe6 \x88\x98", "\xdf\xa8\xc6 \x88\x98"},
        // ł ż ś -> Ł Ż Ś; ß has no capital here
        {"windows-1250", "windows-1250", "\xb3\xbf\x9c\xdf", "\xa3\xaf\x8c\xdf"},
        {"iso-8859-2", "iso-8859-2", "\xb3\xbf\xb6", "\xa3\xaf\xa6"},
        // œ ž ÿ -> Œ Ž Ÿ; € stays
        {"latin-9", "iso-8859-15", "\xbd\xb8\xff\xa4", "\xbc\xb4\xbe\xa4"},
        // ÿ has no capital in ISO-8859-1, µ none in either; 0xA5 is undefined in ISO-8859-3
        {"iso-8859-3", "iso-8859-3", "\xa5\xe0", "\xa5\xc0"},
        {"iso-8859-1", "iso-8859-1", "\xff\xb5\xe9", "\xff\xb5\xc9"},
        {"windows-1252", "windows-1252", "\xb5\xe9\x80", "\xb5\xc9\x80"},
        // я ё -> Я Ё
        {"KOI8-R", "koi8-r", "\xd1\xa3", "\xf1\xb3"},
        {"cp866", "ibm866", "\xef\xf1", "\x9f\xf0"},
        // Greek: σ and final ς both upper-case to Σ
        {"windows-1253", "windows-1253", "\xf3\xf2", "\xd3\xd3"},
    };
    for (const auto& c : cases) {
        const Charset set = Set(c.name);
        EXPECT_TRUE(set.IsEightBit()) << c.name;
        EXPECT_EQ(set.Name(), c.shown) << c.name;
        EXPECT_EQ(Charset::Named(set.Name()), set) << c.name;
        EXPECT_EQ(UpperCase(c.lower, set), c.upper) << c.name;
        EXPECT_EQ(UpperCase("abc_XYZ 09", set), "ABC_XYZ 09") << c.name;
        // Found in any case, and whole words see the set's letters as no identifier characters.
        EXPECT_EQ(
            RewriteLine(std::string("(") + c.lower + ")", UpperCase(c.lower, set), "x", false, set)
                .count,
            1)
            << c.name;
        EXPECT_EQ(RewriteLine(c.upper, UpperCase(c.lower, set), "x", false, set).text, "x")
            << c.name;
    }
}

// Where three bytes upper-case to one (I, i and dotless ı in ISO-8859-9) the search cannot look
// for that byte by its two cases, and still finds every one.
TEST(EightBitSets, ThreeBytesOfOneCapitalAreAllFound) {
    const Charset turkish = Set("iso-8859-9");
    unsigned char out[2];
    EXPECT_EQ(BytesUpperCasingTo('I', turkish, out), 0u);
    EXPECT_EQ(BytesUpperCasingTo('A', turkish, out), 2u);
    EXPECT_EQ(UpperCase("i\xfd", turkish), "II");
    EXPECT_EQ(RewriteLine("Ti T\xfd TI", UpperCase("ti", turkish), "x", false, turkish).text,
              "x x x");
}

TEST(EightBitSets, NamesThatAreNoUsableSet) {
    for (const char* name :
         {"", "latin-99", "cp037", "shift_jis", "utf-16le", "utf-32", "gb18030"}) {
        EXPECT_FALSE(Charset::Named(name).has_value()) << name;
    }
    EXPECT_EQ(Set("UTF8"), Charset::Utf8);
    EXPECT_EQ(Set("utf-16"), Charset::Utf16);
    EXPECT_EQ(Set("Auto"), Charset::Auto);
    for (const Charset fixed :
         {Charset::Utf8, Charset::Windows1252, Charset::Utf16, Charset::Auto}) {
        EXPECT_EQ(Charset::Named(fixed.Name()), fixed) << fixed;
    }
}

TEST(EightBitSets, TextsConvertOnlyWhereTheSetHoldsThem) {
    const Charset cp1251 = Set("cp1251");
    const Charset koi8 = Set("koi8-r");
    EXPECT_EQ(ConvertText("\xd0\xbf\xd1\x80\xd0\xb8", Charset::Utf8, cp1251), "\xef\xf0\xe8");
    EXPECT_EQ(ConvertText("\xef\xf0\xe8", cp1251, koi8), "\xd0\xd2\xc9");
    EXPECT_EQ(ConvertText("\xe2\x82\xac", Charset::Utf8, Charset::Windows1252), "\x80");
    EXPECT_EQ(ConvertText("\xe2\x82\xac", Charset::Utf8, koi8), std::nullopt);  // no euro
    EXPECT_EQ(ConvertText("caf\xc3\xa9", Charset::Utf8, cp1251), std::nullopt);
    EXPECT_EQ(ConvertText("\xa5", Set("iso-8859-3"), Charset::Utf8), std::nullopt);  // undefined
    EXPECT_EQ(ConvertText("\xff", Charset::Utf8, Charset::Windows1252), std::nullopt);
    EXPECT_EQ(ConvertText("as is \xff", Charset::Utf8, Charset::Utf8), "as is \xff");
}

}  // namespace
}  // namespace br

namespace br {
namespace {

// Texts of every length of UTF-8 sequence at every offset, so that the four- and eight-byte
// steps over ASCII meet each kind of character at each place.
TEST(Utf16, RoundTripsByteForByteInBothOrders) {
    const char* pieces[] = {"a",    "\x7f", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80",
                            "\r\n", "\x1a"};
    for (const ByteOrder order : {ByteOrder::Little, ByteOrder::Big}) {
        for (unsigned seed = 0; seed < 400; ++seed) {
            std::string text;
            for (unsigned i = 0, s = seed; i < seed % 23; ++i, s = s * 31 + 7) {
                text += pieces[(s >> 3) % 7];
            }
            const std::optional<std::string> units = Utf8ToUtf16(text, order);
            ASSERT_TRUE(units.has_value()) << text;
            EXPECT_EQ(Utf16ToUtf8(*units, order), text) << seed;
        }
    }
    EXPECT_EQ(Utf8ToUtf16("a\xe2\x82\xac\xf0\x9f\x98\x80", ByteOrder::Little),
              std::string("a\0\xac\x20\x3d\xd8\x00\xde", 8));
    EXPECT_EQ(Utf8ToUtf16("a\xff", ByteOrder::Big), std::nullopt);
}

TEST(Utf16, LoneSurrogatesAndOddBytesAreNoText) {
    const std::string ascii("a\0b\0c\0d\0e\0f\0g\0h\0", 16);
    for (std::size_t at = 0; at <= ascii.size(); at += 2) {
        // a lead alone, a trail alone, the two in the wrong order
        for (const std::string& lone : {std::string("\x00\xd8", 2), std::string("\x00\xdc", 2),
                                        std::string("\x00\xdc\x00\xd8", 4)}) {
            std::string bytes = ascii;
            bytes.insert(at, lone);
            EXPECT_EQ(Utf16ToUtf8(bytes, ByteOrder::Little), std::nullopt) << at;
        }
    }
    EXPECT_EQ(Utf16ToUtf8(ascii + "x", ByteOrder::Little), std::nullopt);
    EXPECT_EQ(Utf16ToUtf8(std::string("\x3d\xd8\x00\xde", 4), ByteOrder::Little),
              "\xf0\x9f\x98\x80");
    EXPECT_EQ(Utf16MarkOf("\xff\xfe").value().order, ByteOrder::Little);
    EXPECT_EQ(Utf16MarkOf("\xfe\xff").value().order, ByteOrder::Big);
    EXPECT_FALSE(Utf16MarkOf("\xef\xbb\xbf").has_value());
}

}  // namespace
}  // namespace br
