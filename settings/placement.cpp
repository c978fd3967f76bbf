#include "settings/placement.h"

#include "settings/ini_file.h"

namespace br {

FourNumbers ParseFourNumbers(std::string_view value, const FourNumbers& fallback) {
    FourNumbers numbers = fallback;
    constexpr std::string_view separators = ", ";
    std::size_t position = value.find_first_not_of(separators);
    for (std::size_t i = 0; i < numbers.size() && position != std::string_view::npos; ++i) {
        const std::size_t end = value.find_first_of(separators, position);
        numbers[i] = ParseInteger(value.substr(position, end - position)).value_or(fallback[i]);
        position = value.find_first_not_of(separators, end);
    }
    return numbers;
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
