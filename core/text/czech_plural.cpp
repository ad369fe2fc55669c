/*
 * Picks one of three caller-supplied forms by count; negative counts fall through to `many`.
 */
#include "core/text/czech_plural.h"

namespace velmar {

std::string_view czechPlural(std::int64_t count, std::string_view one, std::string_view few, std::string_view many) {
    if (count == 1) return one;
    if (count >= 2 && count <= 4) return few;
    return many;
}

}  // namespace velmar
