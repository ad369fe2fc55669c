#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "engine/tts-frontend/grammar_text_normalizer.h"

namespace coravox {

// English text about to be phonemised, with its written forms (money, percentages, numbers,
// ordinals, years, decades, clock times, decimals, measures, abbreviations, Roman numerals) turned
// into words: Roman numerals first, then the library's English grammars; only when those change
// nothing, the library's sentence normaliser and then the number rules on what it leaves. Never
// fails; what cannot become clean words stays as written. Safe on any thread.
std::string normalizeEnglishForSynthesis(std::string_view text);
// The same over another grammar binding (tests: project-made grammars).
std::string normalizeEnglishForSynthesis(std::string_view text, const GrammarTextNormalizer::Binding& grammars);

// 2 to 5 characters, each an upper-case letter ("AI", "NASA", "USB"): read letter by letter when
// the lexicon lacks the word.
bool isShortUppercaseAcronym(std::string_view word);

// The words a reader spells by their letter names even when its lexicon has an entry for them:
// "AI" and "US", compared with their case (the word "us" is not among them). Built once.
const std::set<std::string>& letterSpelledWords();

// The passes of normalizeEnglishForSynthesis on their own.
namespace EnglishTextNormalizer {

// "(iv)" and list markers such as "ii." at a line start become words; a text whose only
// candidate is an untrusted one ("(v)", "(IX)") keeps it.
std::string expandRomanNumerals(std::string_view text);
// Clock times, decades, decimals, ordinals, leading-zero digit runs, years and cardinals.
std::string applyNumberRules(std::string_view text);
// "nineteen eighty" → "nineteen eighties"; runs of spaces collapse.
std::string pluralizeLastWord(std::string_view words);
// The suffix an ordinal written with digits must carry: "st", "nd", "rd" or "th".
std::string_view expectedOrdinalSuffix(std::int64_t value);

}  // namespace EnglishTextNormalizer

}  // namespace coravox
