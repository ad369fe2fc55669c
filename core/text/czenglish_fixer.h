#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmar {

// Replaces English phrases that a Czech recogniser wrote the way they sound
// in Czech (‹senk jů›, ‹dedlajn›) by their English spelling.
class CzenglishFixer {
public:
    struct Entry {
        std::string english;                // the written English phrase
        std::vector<std::string> variants;  // Czech-sounding spellings of it
    };

    struct Result {
        std::string text;
        int count = 0;  // replacements made

        bool operator==(const Result&) const = default;
    };

    CzenglishFixer() = default;

    // The phrase table. Order matters: a phrase that contains a shorter
    // phrase's spelling (‹nou vej›) comes before it (‹nou›), so the whole
    // phrase is replaced first.
    static const std::vector<Entry>& entries();

    // Every variant, as a whole word in any letter case, becomes its English
    // phrase; a capital at the start of the match is kept. A match already
    // written exactly as the phrase is left and not counted.
    Result apply(std::string_view text) const;
};

}  // namespace velmar
