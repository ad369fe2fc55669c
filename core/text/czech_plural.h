#pragma once

#include <cstdint>
#include <string_view>

namespace velmar {

// The form of a Czech noun phrase after a count: 1 → `one` ("položka"), 2–4 → `few` ("položky"),
// every other count, 0 and 5 and up, → `many` ("položek"). Czech looks at the whole number, so
// 22 takes `many` as 5 does.
std::string_view czechPlural(std::int64_t count, std::string_view one, std::string_view few, std::string_view many);

}  // namespace velmar
