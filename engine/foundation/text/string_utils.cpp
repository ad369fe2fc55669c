#include "engine/foundation/text/string_utils.h"

#include <string>

#include "platform/text/text.h"

namespace coravox::StringUtils {

// Each character in its canonical composition, so that equal strings mean
// canonically equivalent characters.
std::vector<std::string> canonicalCharacters(std::string_view text) {
    std::vector<std::string> characters = platform::text::graphemes(text);
    for (std::string& character : characters) character = platform::text::normalizedNFC(character);
    return characters;
}

std::int64_t levenshteinDistance(std::string_view a, std::string_view b) {
    return levenshteinDistance(canonicalCharacters(a), canonicalCharacters(b));
}

}  // namespace coravox::StringUtils
