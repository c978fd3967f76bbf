/*
 * Turns window placements into settings text and back, and finds a position for a frame that would
 * lie outside the screens. Range arithmetic is done in 64 bits and narrowed to int only for the
 * returned point, so extreme stored numbers are clamped rather than wrapped.
 */
#include "settings/placement.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "settings/ini_file.h"

namespace br {

// Each number falls back on its own: "10,x,30" with fallback 1,2,3,4 gives 10,2,30,4. A run of
// commas and blanks counts as one separator, and anything after the fourth number is ignored.
FourNumbers ParseFourNumbers(std::string_view value, const FourNumbers& fallback) {
    FourNumbers numbers = fallback;
    constexpr std::string_view separators = ", ";
    std::size_t position = value.find_first_not_of(separators);
    for (std::size_t i = 0; i < numbers.size() && position != std::string_view::npos; ++i) {
        const std::size_t end = value.find_first_of(separators, position);
        // At the last number end is npos: the length then covers the rest of the text, and the
        // next search returns npos, ending the loop.
        numbers[i] = ParseInteger(value.substr(position, end - position)).value_or(fallback[i]);
        position = value.find_first_not_of(separators, end);
    }
    return numbers;
}

namespace {

// How far apart two ranges of one axis are; 0 when they overlap.
std::int64_t Gap(std::int64_t start, std::int64_t length, std::int64_t otherStart,
                 std::int64_t otherLength) {
    return std::max<std::int64_t>(
        {0, otherStart - (start + length), start - (otherStart + otherLength)});
}

// The comparisons are strict, so a frame that merely touches a screen's edge does not overlap it,
// although its Gap is 0.
bool Overlap(const DesktopArea& a, const DesktopArea& b) {
    return a.left < b.left + b.width && b.left < a.left + a.width && a.top < b.top + b.height &&
           b.top < a.top + a.height;
}

// The start of a range of length within the range of area, as near to start as it can be; the
// area's start where the range is longer than it.
std::int64_t Inside(std::int64_t start, std::int64_t length, std::int64_t areaStart,
                    std::int64_t areaLength) {
    // With start 1900, length 400 and an area from 0 to 1920, min gives 1520. max comes last so
    // that the area's start wins for a range that is too long.
    return std::max(areaStart, std::min(start, areaStart + areaLength - length));
}

int ClampToInt(std::int64_t value) {
    return static_cast<int>(std::clamp<std::int64_t>(value, std::numeric_limits<int>::min(),
                                                     std::numeric_limits<int>::max()));
}

}  // namespace

DesktopPoint KeepOnScreen(const DesktopArea& frame, const std::vector<DesktopArea>& screens) {
    const DesktopArea* nearest = nullptr;
    double nearestDistance = 0;
    for (const DesktopArea& screen : screens) {
        if (Overlap(frame, screen)) {
            // Forgets a candidate from an earlier screen: one overlap is enough to leave the frame
            // where it is, as happens with no screens at all.
            nearest = nullptr;
            break;
        }
        const double distance = std::hypot(
            static_cast<double>(Gap(frame.left, frame.width, screen.left, screen.width)),
            static_cast<double>(Gap(frame.top, frame.height, screen.top, screen.height)));
        // On equal distances the earlier screen stays chosen.
        if (nearest == nullptr || distance < nearestDistance) {
            nearest = &screen;
            nearestDistance = distance;
        }
    }
    if (nearest == nullptr) {
        return {ClampToInt(frame.left), ClampToInt(frame.top)};
    }
    return {ClampToInt(Inside(frame.left, frame.width, nearest->left, nearest->width)),
            ClampToInt(Inside(frame.top, frame.height, nearest->top, nearest->height))};
}

std::string FormatFourNumbers(const FourNumbers& numbers) {
    return std::to_string(numbers[0]) + "," + std::to_string(numbers[1]) + "," +
           std::to_string(numbers[2]) + "," + std::to_string(numbers[3]);
}

int ShowCommandOf(ShowState state) {
    switch (state) {
        case ShowState::Minimized:
            return 2;
        case ShowState::Maximized:
            return 3;
        case ShowState::Normal:
            break;
    }
    return 1;
}

// Accepts 6 as minimized too, though ShowCommandOf writes 2; a missing or unknown number means
// normal.
ShowState ShowStateOf(std::optional<int> showCommand) {
    switch (showCommand.value_or(0)) {
        case 2:
        case 6:
            return ShowState::Minimized;
        case 3:
            return ShowState::Maximized;
        default:
            return ShowState::Normal;
    }
}

}  // namespace br
