#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmar::NumericFidelity {

// The number tokens of a text in order: grouping spaces removed, decimal comma
// written as a point.
std::vector<std::string> numbers(std::string_view text);

// Whether a rewrite keeps the numbers of the dictated text, in the same order.
bool preservesNumbers(std::string_view from, std::string_view to);

}  // namespace velmar::NumericFidelity
