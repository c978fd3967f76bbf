// An 8-bit locale for tests of what the programs do in one: en_US with the Windows-1252 code set.
// Few machines have one installed, so it is built with localedef into a folder of its own.
#pragma once

#include <string>

namespace br::test {

// "en_US.CP1252", built on the first call and kept for the test program's life; LOCPATH then
// names its folder, for this process and the programs it starts. Empty when the machine cannot
// build it (localedef or the locale sources, Debian package locales, missing).
std::string EightBitLocale();

// Sets LC_ALL of this process to a locale for the object's lifetime, then back.
class ScopedLocale {
  public:
    explicit ScopedLocale(const std::string& name);
    ~ScopedLocale();
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;

    bool ok() const { return ok_; }  // false when the locale could not be set

  private:
    std::string previous_;
    bool ok_;
};

}  // namespace br::test
