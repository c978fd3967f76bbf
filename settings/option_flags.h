// The [Options] section of the settings file: switches of the window's menus, each a key whose
// value is 0 or 1. It leaves every other section, [TForm1] among them, as it is.
#pragma once

#include <string>
#include <string_view>

#include "settings/ini_file.h"

namespace br {

class OptionFlags {
  public:
    explicit OptionFlags(IniFile ini) : ini_(std::move(ini)) {}

    // The switch under key: on for 1, off for 0, fallback when the key is missing or holds
    // anything else (a file edited by hand).
    bool Read(std::string_view key, bool fallback) const;
    // Throws IniWriteError("Unable to write to NAME") as IniFile does.
    void Write(std::string_view key, bool on);
    // A key that names a choice rather than a switch: its text, empty when missing.
    std::string ReadText(std::string_view key) const;
    void WriteText(std::string_view key, std::string_view value);

  private:
    IniFile ini_;
};

}  // namespace br
