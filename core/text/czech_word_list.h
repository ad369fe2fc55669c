#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmar {

// The ordinary words of Czech, from the system's Czech spelling dictionary
// (Debian's hunspell-cs). It tells a name or a term, whose lower-case form is
// no Czech word (‹Petře›, ‹Zlína›, ‹kopilot›), from a word that a recogniser
// merely capitalised or that a near hit would overwrite (‹Že›, ‹dvorek›).
// Read once per process, on first use or in the polish warm-up; safe to call
// from any thread.
namespace CzechWordList {

// Where Debian installs the dictionary.
inline constexpr std::string_view kAffixFile = "/usr/share/hunspell/cs_CZ.aff";
inline constexpr std::string_view kDictionaryFile = "/usr/share/hunspell/cs_CZ.dic";

// Whether the word, lower-cased, is an ordinary Czech word. Empty when the
// dictionary could not be read: callers then change nothing that depends on
// the answer (a capital stays, a near hit is not taken).
std::optional<bool> isOrdinaryWord(std::string_view word);

// Whether the word, as written with its capital, may be a name the
// dictionary holds: one of its stems, or the capitalised form of one, is an
// entry of its own with a capital (‹Kubo› of ‹Kuba›, ‹Mostě› of ‹Most›,
// ‹Ústí›). Empty when the dictionary could not be read.
std::optional<bool> mayBeName(std::string_view word);

// Whether the word may be a form of a given name or of a place the dictionary
// holds (‹Hana›, ‹Kubu›, ‹Mostě›, ‹Ústí›), rather than only of a surname that
// is also a word (‹Kočka›, ‹Král›, ‹Nový›, ‹Moc›). Empty when the dictionary
// could not be read.
std::optional<bool> mayBeGivenNameOrPlace(std::string_view word);

// Whether the word, lower-cased, is the base form of an ordinary word (‹moc›,
// ‹nový›, ‹král›), not only a form of another one (‹marek› of ‹marka›), as a
// name said alone is. Empty when the dictionary could not be read.
std::optional<bool> isOrdinaryBaseForm(std::string_view word);

// The base forms the dictionary gives for the word as written, lower-cased
// (‹mohu› and ‹můžu› both of ‹moci›, ‹Marku› of ‹marek›); empty when it knows
// none or could not be read.
std::vector<std::string> stems(std::string_view word);

// Whether the dictionary is loaded; loads it when it was not tried yet.
bool available();

// Reads the dictionary from these files from now on (the system's when both
// are empty). For tests of a machine without it.
void useFiles(std::string affixFile, std::string dictionaryFile);

}  // namespace CzechWordList
}  // namespace velmar
