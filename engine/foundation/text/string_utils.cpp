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

namespace {

// Plain ASCII without a carriage return: every byte is a character of its own and already in
// canonical composition, so the bytes can be compared as they are (the rescorer's hot path).
bool isPlainAscii(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80 || c == '\r') return false;
    }
    return true;
}

}  // namespace

std::int64_t levenshteinDistance(std::string_view a, std::string_view b) {
    if (isPlainAscii(a) && isPlainAscii(b)) {
        return levenshteinDistance(std::span<const char>(a.data(), a.size()), std::span<const char>(b.data(), b.size()));
    }
    return levenshteinDistance(canonicalCharacters(a), canonicalCharacters(b));
}

}  // namespace coravox::StringUtils
