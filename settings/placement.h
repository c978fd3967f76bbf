// The window placement values of the settings file: four numbers in one value, and show commands.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace br {

using FourNumbers = std::array<int, 4>;

// Four numbers separated by commas or blanks (a run of separators counts as one). A number that
// is missing or does not convert takes the fallback's number at its place.
FourNumbers ParseFourNumbers(std::string_view value, const FourNumbers& fallback);

// "%d,%d,%d,%d".
std::string FormatFourNumbers(const FourNumbers& numbers);

enum class ShowState { Normal, Minimized, Maximized };

// The show command of the file: 1 normal, 2 minimized, 3 maximized.
int ShowCommandOf(ShowState state);

// Reading goes by the platform's show commands: 2 and 6 minimize, 3 maximizes, anything else
// (1, 5, 9, unknown or missing) shows the window normally.
ShowState ShowStateOf(std::optional<int> showCommand);

// The "Flags" bit: the window returns to maximized when it is restored from minimized.
inline constexpr int kRestoreToMaximized = 2;

}  // namespace br
