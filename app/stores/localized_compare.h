#pragma once

#include <string_view>

namespace velmar {

// Whether two texts are the same to a Czech reader when letter case is ignored: a collation at
// secondary strength, so that accents still count ("Ahoj" = "AHOJ", "sir" ≠ "šíř").
bool localizedCaseInsensitiveEquals(std::string_view a, std::string_view b);

}  // namespace velmar
