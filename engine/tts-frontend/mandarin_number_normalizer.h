#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace coravox {

// Rewrites the Arabic numerals in Mandarin text as Chinese numerals in hanzi: years and dates
// (二零二四年三月五日), clock times (八点三十分), money (十二点五元, 三美元), percentages
// (百分之五十), fractions (四分之三), decimals and plain numbers (二千零二十四), and telephone
// numbers digit by digit (电话是一三八一二三四五六七八). Fixed pattern rules run in order, each
// over the whole output of the one before, in time linear in the text. The numeral two is
// always 二, never 两. Texts are UTF-8; pure apart from its compiled patterns, so any thread may
// call it.
namespace MandarinNumberNormalizer {

// Never fails; a text without digits comes back unchanged.
std::string normalize(std::string_view text);

// The pieces the rules are built from, open for their own tests.

// An integer in digits (optional sign, ASCII digits, fitting a signed 64-bit value) as a
// Chinese numeral; any other text, the empty text included, comes back unchanged.
std::string hanziForIntegerText(std::string_view text);
// A signed 64-bit value as a Chinese numeral; from 10^16 in magnitude read digit by digit.
std::string hanziForInteger(int64_t value);
// One four-digit group (1 to 9999; 0 gives the empty text). A leading group reads 10 to 19 as
// 十 ... 十九 rather than 一十 ... 一十九.
std::string hanziForGroup(int group, bool leading);
// Digit by digit: every decimal digit (any script) becomes its hanzi, "-" 负, "." 点; anything
// else is dropped.
std::string hanziForDigits(std::string_view text);
// A number with an optional fraction part: 3.14 → 三点一四, 2.500 → 二点五, 2.0 → 二.
std::string hanziForDecimal(std::string_view text);

}  // namespace MandarinNumberNormalizer

}  // namespace coravox
