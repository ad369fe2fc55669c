#pragma once

#include <optional>
#include <string>
#include <string_view>

// Short written equations of whole numbers, letter variables and + - * / =, spoken:
// "2+2=4" → "two plus two equals four".
namespace textproc::tn::en::math {

// None when the text has no "=" or holds anything but operators, digit runs and letter runs.
std::optional<std::string> parse(std::string_view text);

}  // namespace textproc::tn::en::math
