#pragma once

#include <string>
#include <string_view>

namespace platform::text {

// Compatibility decomposition (NFKD): compatibility forms (the no-break space, ligatures,
// full-width letters) become their plain equivalents and accented letters are split into a
// base letter and combining marks.
std::string normalizedNFKD(std::string_view s);

}  // namespace platform::text
