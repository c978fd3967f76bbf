// The window placement values of the settings file: four numbers in one value, and show commands.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace br {

// Wider than the numbers a file may hold, so that sums of them (a right edge from a left edge
// and a width) cannot overflow.
using FourNumbers = std::array<std::int64_t, 4>;

// Four numbers separated by commas or blanks (a run of separators counts as one), each within
// the range of a 32-bit integer. A number that is missing or does not convert takes the
// fallback's number at its place.
FourNumbers ParseFourNumbers(std::string_view value, const FourNumbers& fallback);

// "%d,%d,%d,%d".
std::string FormatFourNumbers(const FourNumbers& numbers);

// A rectangle on the desktop: a window's outer frame, or the part of a screen that windows may
// take (without panels and docks).
struct DesktopArea {
    std::int64_t left = 0;
    std::int64_t top = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
};

struct DesktopPoint {
    int x = 0;
    int y = 0;
};

// Where a window whose frame the settings file puts at frame goes. Where the frame would overlap
// some screen's area, it stays as stored, even partly off the screen; where it would lie wholly
// outside them all, it moves onto the nearest one, as far inside it as its size allows. Without
// screens it stays as stored, within the range of int.
DesktopPoint KeepOnScreen(const DesktopArea& frame, const std::vector<DesktopArea>& screens);

enum class ShowState { Normal, Minimized, Maximized };

// The show command of the file: 1 normal, 2 minimized, 3 maximized.
int ShowCommandOf(ShowState state);

// Reading goes by the platform's show commands: 2 and 6 minimize, 3 maximizes, anything else
// (1, 5, 9, unknown or missing) shows the window normally.
ShowState ShowStateOf(std::optional<int> showCommand);

// The "Flags" bit: the window returns to maximized when it is restored from minimized.
inline constexpr int kRestoreToMaximized = 2;

}  // namespace br
