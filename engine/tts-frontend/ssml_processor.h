#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/text/utf16_range.h"

namespace coravox {

// A pronunciation fixed by a phoneme element for the word it wraps.
struct TtsPhoneticOverride {
    // Words of the returned text before the element's word.
    int64_t wordIndex = 0;
    // The pronunciation split at spaces; one entry when it holds none.
    std::vector<std::string> tokens;
    // The pronunciation, one entry per Unicode scalar.
    std::vector<std::string> scalarTokens;
    // The pronunciation exactly as written in the ph attribute.
    std::string raw;
    // The element's content trimmed of spaces and tabs.
    std::string word;

    bool operator==(const TtsPhoneticOverride&) const = default;
};

struct SSMLProcessingResult {
    std::string text;
    // Ascending by wordIndex; ties in the order the elements were replaced (last element first).
    std::vector<TtsPhoneticOverride> phoneticOverrides;

    bool operator==(const SSMLProcessingResult&) const = default;
};

// One recognised element.
struct SSMLParsedTag {
    struct Phoneme {
        std::string alphabet;
        std::string ph;
        std::string content;
        bool operator==(const Phoneme&) const = default;
    };
    struct Sub {
        std::string alias;
        std::string content;
        bool operator==(const Sub&) const = default;
    };
    struct SayAs {
        std::string interpretAs;
        std::optional<std::string> format;
        std::string content;
        bool operator==(const SayAs&) const = default;
    };
    using TagType = std::variant<Phoneme, Sub, SayAs>;

    TagType type;
    // The whole element, from its "<" to the ">" of its closing tag, in UTF-16 units of the input.
    platform::Utf16Range range;

    bool operator==(const SSMLParsedTag&) const = default;
};

// The three elements understood (phoneme, sub, say-as), each without nested markup in its
// content.
namespace SSMLTagParser {

// Sorted by start, the element that starts last first.
std::vector<SSMLParsedTag> parseTags(std::string_view input);

}  // namespace SSMLTagParser

// Turns text with a small subset of SSML markup into plain text plus the pronunciations it fixed.
// Three elements are understood; every other tag (a speak root, s, break, emphasis, ...),
// comment and processing instruction is removed, and the XML entities and character references
// are decoded, so that no markup is read aloud. A "<" that starts no tag ("a < b") stays. Never
// fails; safe to call from any thread.
namespace SSMLProcessor {

SSMLProcessingResult process(std::string_view input);

// Building blocks, exposed for their tests.

// The text with its tags, comments and processing instructions removed and its entities
// decoded: a removed tag before a word leaves a space after a word or a sentence or clause mark,
// a break a comma unless punctuation stands next to it.
std::string withoutMarkup(std::string_view text);

// Words (letters, numbers, apostrophes, emoji, counted by character) that end before
// `position` (UTF-16 units, clamped to the text); a word running up to the position is not
// counted.
int64_t wordIndexBefore(std::string_view text, int64_t position);
// Whether some scalar of the character has the Emoji or Emoji_Presentation property.
bool isEmojiCharacter(std::string_view character);
std::vector<std::string> phonemeTokens(std::string_view ph);
std::vector<std::string> unicodeScalarStrings(std::string_view ph);

}  // namespace SSMLProcessor

}  // namespace coravox
