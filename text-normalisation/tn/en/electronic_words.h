#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

// The fixed word sets the electronic-address reader consults, and the small list helpers it
// builds its spoken words with. Every set holds lower-case ASCII words and is asked only
// whether it holds a word: callers lower-case first, the comparison is exact.
namespace textproc::tn::en::electronic_words {

using WordSet = std::unordered_set<std::string_view>;

// URL prefixes, spoken in capitals: "http", "https", "www", "ftp".
const WordSet& PROTOCOL_WORDS();
// Generic host endings, kept in lower case: "com", "org", ...
const WordSet& GENERIC_TLDS();
// Two-letter country host endings, spoken in capitals where the context asks for it.
const WordSet& COUNTRY_TLDS();
// Product names, spoken in capitals.
const WordSet& BRAND_WORDS();
// Web file extensions, spoken in capitals after a final "dot".
const WordSet& FILE_EXTENSIONS();
// The words a run-together name may be cut into; none of them is a single letter.
const WordSet& SEGMENT_WORDS();

// Each piece that is a product word in ASCII capitals, every other piece unchanged.
std::vector<std::string> upcase_brand_pieces(const std::vector<std::string>& pieces);

// For each piece of an IPv4 address its digits as "zero" .. "nine" joined by single spaces.
std::vector<std::string> spell_octets(const std::vector<std::string_view>& pieces);

// An ASCII lower-case copy of each part.
std::vector<std::string> lowercase_parts(const std::vector<std::string_view>& parts);

}  // namespace textproc::tn::en::electronic_words
