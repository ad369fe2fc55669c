#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Written telephone numbers read aloud: digits one by one in their written groups, the groups
// separated by ", "; vanity numbers ("1-800-FLOWERS") keep their letters and read the digit
// groups as numbers.
namespace textproc::tn::en::telephone {

std::optional<std::string> parse(std::string_view text);

// The runs of ASCII digits between group separators (space, "(", ")", "-", "."); any other
// character is skipped without ending a group.
std::vector<std::string> phone_digit_groups(std::string_view text);

}  // namespace textproc::tn::en::telephone
