/*
 * Holds six fixed tables of ASCII words and three helpers that turn a list of pieces into a new
 * list. Each table is a function-local static, built on its first call and handed out by reference
 * after that, so callers share one set. The entries are views of string literals, which live as
 * long as the program. The helpers change no input and return one output per piece, in the same
 * order.
 */
#include "text-normalisation/tn/en/electronic_words.h"

#include "text-normalisation/text_routines.h"
#include "text-normalisation/unicode_text.h"

namespace textproc::tn::en::electronic_words {

const WordSet& PROTOCOL_WORDS() {
    static const WordSet words{"http", "https", "www", "ftp"};
    return words;
}

const WordSet& GENERIC_TLDS() {
    static const WordSet words{"com", "org", "net", "edu", "gov", "mil", "int", "info", "biz", "io"};
    return words;
}

const WordSet& COUNTRY_TLDS() {
    static const WordSet words{"de", "fr", "it", "sm", "uk", "us", "ca", "au", "jp", "cn", "ru", "es",
                               "nl", "se", "no", "fi", "dk", "pl", "br", "in", "mx", "kr", "ch", "at",
                               "be", "pt", "gr", "ie", "cz", "hu", "ro", "tr", "za", "nz", "sg", "hk"};
    return words;
}

const WordSet& BRAND_WORDS() {
    static const WordSet words{"nvidia", "cuda", "dgx", "rtx", "basepod"};
    return words;
}

const WordSet& FILE_EXTENSIONS() {
    static const WordSet words{"html", "htm", "xml", "css", "json", "php", "asp", "sql"};
    return words;
}

const WordSet& SEGMENT_WORDS() {
    // The five product words of BRAND_WORDS are repeated here, as nothing links the two sets.
    static const WordSet words{"drive",    "sim",  "early",      "access",   "program", "rtx",
                               "developer", "basepod", "cuda",   "cv",       "enterprise", "services",
                               "nvidia",   "dgx",  "pro",        "help"};
    return words;
}

std::vector<std::string> upcase_brand_pieces(const std::vector<std::string>& pieces) {
    std::vector<std::string> out;
    out.reserve(pieces.size());
    // The lookup is exact, so "cuda" becomes "CUDA" while "Cuda" passes through as it came.
    for (const auto& piece : pieces) out.push_back(BRAND_WORDS().contains(piece) ? ascii_uppercase(piece) : piece);
    return out;
}

std::vector<std::string> spell_octets(const std::vector<std::string_view>& pieces) {
    std::vector<std::string> out;
    out.reserve(pieces.size());
    for (auto piece : pieces) out.push_back(join(digit_words(piece), " "));
    return out;
}

std::vector<std::string> lowercase_parts(const std::vector<std::string_view>& parts) {
    std::vector<std::string> out;
    out.reserve(parts.size());
    for (auto part : parts) out.push_back(ascii_lowercase(part));
    return out;
}

}  // namespace textproc::tn::en::electronic_words
