/*
 * Builds an 8-bit locale once with localedef and hands out its name, and switches this process to
 * a locale and back.
 */
#include "tests/support/eight_bit_locale.h"

#include <clocale>
#include <cstdlib>

#include "tests/support/temp_dir.h"

namespace br::test {

std::string EightBitLocale() {
    static const TempDir folder;
    static const std::string name = [] {
        const std::string command =
            "localedef -c -i en_US -f CP1252 " + (folder / "en_US.CP1252") + " >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0 || !Exists(folder / "en_US.CP1252/LC_CTYPE")) {
            return std::string();
        }
        ::setenv("LOCPATH", folder.path().c_str(), 1);
        return std::string("en_US.CP1252");
    }();
    return name;
}

// The old name is copied into a string before the second setlocale, which may overwrite what the
// first returned; previous_ is declared first, so it is set first.
ScopedLocale::ScopedLocale(const std::string& name)
    : previous_(std::setlocale(LC_ALL, nullptr)),
      ok_(std::setlocale(LC_ALL, name.c_str()) != nullptr) {}

ScopedLocale::~ScopedLocale() {
    std::setlocale(LC_ALL, previous_.c_str());
}

}  // namespace br::test
