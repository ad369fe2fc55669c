#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Numbers written with digits, spelled out in words for the Spanish and French voices, whose
// phonemisers drop digits. Whole numbers as each language groups them (Spanish 1.234 or
// 1 000 000, French 1 234 with a space or a no-break space), negatives, the decimal comma, dates,
// ordinals, percentages, euro amounts and, in French, clock times; a digit run
// too long to read as a number, or one with a leading zero (007, a telephone number), is read
// digit by digit, so no digit is lost. Pure functions; nothing fails.
namespace coravox {

namespace SpanishNumberReader {

// The largest whole number read as a number; longer digit runs are read digit by digit.
inline constexpr std::uint64_t largestCardinal = 999'999'999'999;

// "veintiuno"; with `beforeNoun` the short form of a final one ("veintiún", "un").
std::string cardinal(std::uint64_t value, bool beforeNoun);

// Every number of the text in words: "Hoy es martes, 3 de mayo." → "Hoy es martes, tres de
// mayo.", "21 años" → "veintiún años", "3,5" → "tres coma cinco", "-4" → "menos cuatro",
// "1º" → "primero", "la 2ª" → "la segunda", "50 %" → "cincuenta por ciento", "2,50 €" → "dos
// euros con cincuenta céntimos".
std::string spellOut(std::string_view text);

}  // namespace SpanishNumberReader

namespace FrenchNumberReader {

inline constexpr std::uint64_t largestCardinal = 999'999'999'999;

// "vingt et un", "quatre-vingts", "deux cent mille".
std::string cardinal(std::uint64_t value);

// Every number of the text in words: "le 3 mai" → "le trois mai", "le 1er mai" and "le 1 mai"
// → "le premier mai", "1 234" → "mille deux cent trente-quatre", "3,5" → "trois virgule cinq",
// "le 2e étage" → "le deuxième étage", "10h30" and "10:30" → "dix heures trente", "50 %" →
// "cinquante pour cent", "2,50 €" → "deux euros cinquante".
std::string spellOut(std::string_view text);

}  // namespace FrenchNumberReader

}  // namespace coravox
