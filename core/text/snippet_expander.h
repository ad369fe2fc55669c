#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/text/normalization_options.h"
#include "core/text/snippet.h"
#include "platform/json/uuid.h"
#include "platform/text/utf16_range.h"

namespace velmar {

struct SnippetResult {
    std::string text;
    int count = 0;  // every replacement counts
    // Stretches of `text` that hold inserted expansions, UTF-16, sorted, with
    // touching and overlapping stretches merged.
    std::vector<platform::Utf16Range> ranges;
    // Each snippet that replaced at least once, once, in processing order.
    std::vector<platform::Uuid> fired;

    bool operator==(const SnippetResult&) const = default;
};

// Finds snippet triggers in a transcript and puts the expansions in their
// place. Reads nothing but its inputs: the options that write dates and
// times, the one instant and time zone every placeholder refers to, and the
// clipboard reader. Keeps nothing between calls.
class SnippetExpander {
public:
    using Clipboard = std::function<std::optional<std::string>()>;

    struct WordToken {
        std::string word;  // normalised
        platform::Utf16Range range;
        bool operator==(const WordToken&) const = default;
    };

    // `timeZone` is an IANA identifier; the caller passes the zone the user's
    // clock shows (see CalendarDay::hostTimeZoneID).
    SnippetExpander(NormalizationOptions options, std::chrono::system_clock::time_point now, Clipboard clipboard,
                    std::string timeZone);

    NormalizationOptions options;
    std::chrono::system_clock::time_point now;
    Clipboard clipboard;  // may be called from any thread
    std::string timeZone;

    // Command words that may stand right before a trigger, as normalised words.
    static constexpr std::array<std::string_view, 2> commandPrefixes{"vlož", "vloz"};
    // Monday first.
    static constexpr std::array<std::string_view, 7> weekdayNames{"pondělí", "úterý",  "středa", "čtvrtek",
                                                                  "pátek",   "sobota", "neděle"};
    // One-letter words that are never glued to the next word.
    static const std::unordered_set<std::string>& oneLetterWords();

    // Runs the snippets in order over the text, each over what the ones
    // before it left (their insertions included).
    SnippetResult expand(std::string_view text, const std::vector<Snippet>& snippets) const;

    // The expansion with its placeholders filled: {datum}, {den}, {rok}, {čas}
    // (optionally shifted by days, as in {datum+1}) and {schránka}.
    std::string resolve(std::string_view expansion) const;

    // Lower-cased, diacritics removed, "-", "'" and "’" deleted.
    static std::string normalizedWord(std::string_view word);
    static std::vector<WordToken> wordTokens(std::u16string_view text);
    static std::vector<std::string> triggerWords(std::string_view trigger);
    // Pieces ended by ".", "!", "?" or ";" (the mark included), and the rest.
    static std::vector<platform::Utf16Range> sentenceRanges(std::u16string_view text);
    // Equal, or with `tolerant` one edit apart when neither holds a digit and
    // the shorter has at least 5 characters.
    static bool wordsMatch(std::string_view tokenWord, std::string_view triggerWord, bool tolerant);
    // The token position after the trigger matched from `start`, or nothing.
    static std::optional<std::size_t> matchEnd(const std::vector<std::string>& triggerWords, bool tolerant,
                                               const std::vector<WordToken>& tokens, std::size_t start);
};

}  // namespace velmar
