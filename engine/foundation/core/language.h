#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "engine/foundation/core/raw_value_enum.h"

namespace coravox {

// Writing systems the multilingual recognisers keep their output in.
enum class Script { latin, cyrillic, greek };

// Recognition languages; raw values are ISO 639-1 codes.
enum class Language {
    english, spanish, french, german, italian, portuguese, romanian, dutch, danish, swedish,
    finnish, hungarian, estonian, latvian, lithuanian, maltese, polish, czech, slovak, slovenian,
    croatian, bosnian, russian, ukrainian, belarusian, bulgarian, serbian, greek,
};

template <>
struct RawValues<Language> {
    using L = Language;
    using S = std::string_view;
    static constexpr std::array entries{
        RawEntry{L::english, S("en")},    RawEntry{L::spanish, S("es")},    RawEntry{L::french, S("fr")},
        RawEntry{L::german, S("de")},     RawEntry{L::italian, S("it")},    RawEntry{L::portuguese, S("pt")},
        RawEntry{L::romanian, S("ro")},   RawEntry{L::dutch, S("nl")},      RawEntry{L::danish, S("da")},
        RawEntry{L::swedish, S("sv")},    RawEntry{L::finnish, S("fi")},    RawEntry{L::hungarian, S("hu")},
        RawEntry{L::estonian, S("et")},   RawEntry{L::latvian, S("lv")},    RawEntry{L::lithuanian, S("lt")},
        RawEntry{L::maltese, S("mt")},    RawEntry{L::polish, S("pl")},     RawEntry{L::czech, S("cs")},
        RawEntry{L::slovak, S("sk")},     RawEntry{L::slovenian, S("sl")},  RawEntry{L::croatian, S("hr")},
        RawEntry{L::bosnian, S("bs")},    RawEntry{L::russian, S("ru")},    RawEntry{L::ukrainian, S("uk")},
        RawEntry{L::belarusian, S("be")}, RawEntry{L::bulgarian, S("bg")},  RawEntry{L::serbian, S("sr")},
        RawEntry{L::greek, S("el")},
    };
};

// The writing system of a language (Serbian counts as Cyrillic).
Script script(Language language);

// The script tests: true at the first Unicode scalar outside the script's
// allowed set; false for an empty text.
//   latin:    U+0020–007F, U+00A0–024F, U+0300–036F, U+1E00–1EFF
//   cyrillic: U+0400–04FF, and U+0020–007F except ASCII letters
//   greek:    U+0300–03FF, U+1F00–1FFF, and U+0020–007F except ASCII letters
bool containsNonLatinCharacters(std::string_view text);
bool containsNonCyrillicCharacters(std::string_view text);
bool containsNonGreekCharacters(std::string_view text);
bool containsCharactersOutside(Script script, std::string_view text);

// Of the first min(ids, logits) candidates, the one with the greatest logit
// whose piece (with every "▁" removed) is empty or keeps to the script, the
// earlier on a tie; with its softmax probability over all those candidates
// (0 when the largest logit is not finite or the sum is not positive). None
// when no candidate is eligible.
std::optional<std::pair<std::int64_t, float>> bestTokenMatchingScript(
    std::span<const std::int64_t> topKIds, std::span<const float> topKLogits,
    const std::unordered_map<std::int64_t, std::string>& vocabulary, Script script);

}  // namespace coravox
