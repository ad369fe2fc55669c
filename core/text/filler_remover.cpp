#include "core/text/filler_remover.h"

#include "core/text/regex_cache.h"
#include "platform/text/text.h"

namespace velmar::FillerRemover {

namespace text = platform::text;

namespace {

constexpr std::string_view kSpaceBeforeMark = "(?<!\\s)\\s++([,.;:!?])";
constexpr std::string_view kCommaBeforeEnd = "[,;]+([.!?…])";
constexpr std::string_view kBlankRun = "[\\t ]{2,}";

// Cheap tests that keep the clean-up patterns off texts where they cannot
// match: each answers yes whenever its pattern could.

// White space right before one of the marks, for "(?<!\s)\s++([,.;:!?])".
bool mayHaveSpaceBeforeMark(std::string_view s) {
    for (std::size_t i = 1; i < s.size(); ++i) {
        if (std::string_view(",.;:!?").find(s[i]) == std::string_view::npos) continue;
        std::size_t start = i - 1;
        while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
        if (text::isWhitespace(s.substr(start, i - start))) return true;
    }
    return false;
}

// A comma or semicolon right before a sentence's mark, for "[,;]+([.!?…])".
bool mayHaveCommaBeforeEnd(std::string_view s) {
    for (std::size_t i = 0; i + 1 < s.size(); ++i) {
        if (s[i] != ',' && s[i] != ';') continue;
        const std::string_view next = s.substr(i + 1);
        if (next[0] == '.' || next[0] == '!' || next[0] == '?' || next.starts_with("…")) return true;
    }
    return false;
}

}  // namespace

void prepare() {
    for (std::string_view pattern : {kSpaceBeforeMark, kCommaBeforeEnd, kBlankRun}) RegexCache::shared().regex(pattern);
}

bool mayHaveBlankRun(std::string_view s) {
    for (std::size_t i = 0; i + 1 < s.size(); ++i) {
        if ((s[i] == ' ' || s[i] == '\t') && (s[i + 1] == ' ' || s[i + 1] == '\t')) return true;
    }
    return false;
}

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
    if (mayHaveSpaceBeforeMark(result)) result = replacingRegex(result, kSpaceBeforeMark, "$1");
    // A filler that ended a clause leaves its comma before the sentence's own mark.
    if (mayHaveCommaBeforeEnd(result)) result = replacingRegex(result, kCommaBeforeEnd, "$1");
    if (mayHaveBlankRun(result)) result = replacingRegex(result, kBlankRun, " ");
    result = text::trimmingWhitespace(result);

    const std::string first = text::firstGrapheme(result);
    if (text::isLowercase(first) && text::isUppercase(text::firstGrapheme(input))) {
        result = text::capitalizedFirst(result);
    }
    return result;
}

}  // namespace velmar::FillerRemover
