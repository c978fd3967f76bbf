/*
 * Stores switches as "0" or "1" and choices as plain text in one fixed section, going to the
 * IniFile on each call.
 */
#include "settings/option_flags.h"

namespace br {
namespace {

constexpr std::string_view kSection = "Options";

}  // namespace

bool OptionFlags::Read(std::string_view key, bool fallback) const {
    // A missing key and a text that is no number both become -1, which takes the default branch as
    // 2 would.
    switch (ini_.ReadInteger(kSection, key).value_or(-1)) {
        case 0:
            return false;
        case 1:
            return true;
        default:
            return fallback;
    }
}

std::string OptionFlags::ReadText(std::string_view key) const {
    return ini_.ReadString(kSection, key, "");
}

void OptionFlags::WriteText(std::string_view key, std::string_view value) {
    ini_.WriteString(kSection, key, value);
}

void OptionFlags::Write(std::string_view key, bool on) {
    ini_.WriteString(kSection, key, on ? "1" : "0");
}

}  // namespace br
