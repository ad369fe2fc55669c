#include "core/text/filler_remover.h"

#include "core/text/regex_cache.h"
#include "platform/text/text.h"

namespace velmar::FillerRemover {

namespace text = platform::text;

std::string remove(const std::vector<std::string>& fillers, std::string_view input) {
    if (fillers.empty() || input.empty()) return std::string(input);

    std::string result(input);
    for (const auto& filler : fillers) {
        const std::string word = text::trimmingWhitespace(filler);
        if (word.empty()) continue;
        // Takes the filler with the spaces and the one comma on either side;
        // the space or comma before it stays, so the sentence keeps its gap.
        // For a filler that does not start with a blank, the blanks before it
        // are possessive (giving them back cannot help, and would make a long
        // run of them cubic), and no match starts past a run's second blank
        // (one from there would also match from the second), so that a run is
        // scanned once.
        const std::string_view lead = text::isWhitespace(text::firstGrapheme(word))
                                          ? "(?<!(?-i:[\\p{L}\\p{N}]))\\s*,?\\s*"
                                          : "(?<!(?-i:[\\p{L}\\p{N}]))(?<!\\s\\s)\\s*+,?\\s*+";
        const std::string pattern =
            "(?i)" + std::string(lead) + text::escapedRegexLiteral(word) + "(?!(?-i:[\\p{L}\\p{N}]))\\s*,?";
        result = replacingRegex(result, pattern, " ");
    }
    // Only a whole run of blanks can be followed by the mark.
    result = replacingRegex(result, "(?<!\\s)\\s++([,.;:!?])", "$1");
    // A filler that ended a clause leaves its comma before the sentence's own mark.
    result = replacingRegex(result, "[,;]+([.!?…])", "$1");
    result = replacingRegex(result, "[\\t ]{2,}", " ");
    result = text::trimmingWhitespace(result);

    const std::string first = text::firstGrapheme(result);
    if (text::isLowercase(first) && text::isUppercase(text::firstGrapheme(input))) {
        result = text::capitalizedFirst(result);
    }
    return result;
}

}  // namespace velmar::FillerRemover
