#include <gtest/gtest.h>

#include "batchreplace/replace.h"
#include "tests/support/eight_bit_locale.h"

namespace br {
namespace {

// The C and POSIX locales, where programs under cron, systemd or in containers run, say nothing
// about the files: they are UTF-8 as elsewhere.
TEST(LocaleCharset, IsWindows1252OnlyInAnEightBitLocale) {
    for (const char* name : {"C", "POSIX", "C.UTF-8"}) {
        const test::ScopedLocale locale(name);
        ASSERT_TRUE(locale.ok()) << name;
        EXPECT_EQ(LocaleCharset(), Charset::Utf8) << name;
    }
    const std::string eightBit = test::EightBitLocale();
    if (eightBit.empty()) {
        GTEST_SKIP() << "no 8-bit locale can be built here (localedef, package locales)";
    }
    const test::ScopedLocale locale(eightBit);
    ASSERT_TRUE(locale.ok()) << eightBit;
    EXPECT_EQ(LocaleCharset(), Charset::Windows1252);
}

}  // namespace
}  // namespace br
